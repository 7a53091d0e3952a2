#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's dark theme: flat widgets, theme fonts, and an accent colour that follows the
    pitch class of the current scale root. Message thread. */
class DRISKLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DRISKLookAndFeel();
    ~DRISKLookAndFeel() override;

    /** Keeps the root reduced into 0..11; the caller repaints. */
    void setRootPitchClass (int root);
    int getRootPitchClass() const noexcept { return rootPitchClass; }

    /** The colour of the current root. */
    juce::Colour accentColour() const;

    /** For a theme that dresses a popup outside the editor: its labels then draw in the font
        they carry, where the editor draws every label at one size. Combo-box texts keep the
        editor's size either way. */
    void setLabelsKeepTheirFonts (bool shouldKeep) noexcept { labelsKeepTheirFonts = shouldKeep; }

    /** Text in JUCE's default sans-serif font (what JUCE's own widgets and windows draw with)
        takes the theme's typefaces, with their fallbacks for every script. JUCE asks only the
        default look-and-feel this (see DefaultLookAndFeelScope). */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    /** Rows of a menu that sets no item height (the timeline's context menu) get room around
        their text; menus of combo boxes keep the box's height. */
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

    /** The text a linear slider draws on its bar when no text box covers the bar: a percentage
        of its range without a suffix, three decimals with a suffix containing "ms", else the
        slider's own text. */
    static juce::String linearSliderText (juce::Slider&);

private:
    int rootPitchClass = 0;
    bool labelsKeepTheirFonts = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DRISKLookAndFeel)
};
