/*
 * Implements the dark theme by setting JUCE colour IDs once in the constructor and overriding the
 * drawing callbacks that components call while painting. The only mutable state is the reduced
 * root pitch class and the label-font flag. Every callback that uses the accent colour reads it
 * through accentColour(), so after setRootPitchClass the new colour shows on the next repaint.
 * Text is drawn in theme fonts from makeThemeFont and makeThemeBoldFont.
 */
#include "ui/theme/DRISKLookAndFeel.h"
#include "ui/theme/ThemeColours.h"

#include "ui/theme/PitchClassColours.h"
#include "ui/theme/ThemeFonts.h"

#include <cmath>

namespace
{
const juce::Colour transparent { ThemeColours::transparent };
const juce::Colour white { ThemeColours::text };
const juce::Colour dimmedWhite { ThemeColours::dimText };
const juce::Colour faintLine { ThemeColours::faintLine };
const juce::Colour panel { ThemeColours::panelBackground };
const juce::Colour control { ThemeColours::control };
const juce::Colour scrollThumb { ThemeColours::violet };
} // namespace

DRISKLookAndFeel::DRISKLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, ThemeColours::windowBackground);
    setColour (juce::TextButton::buttonColourId, control);
    setColour (juce::TextButton::textColourOnId, white);
    setColour (juce::TextButton::textColourOffId, white);
    setColour (juce::ComboBox::backgroundColourId, control);
    setColour (juce::ComboBox::textColourId, white);
    setColour (juce::ComboBox::outlineColourId, transparent);
    setColour (juce::ComboBox::arrowColourId, white);
    setColour (juce::PopupMenu::backgroundColourId, control);
    setColour (juce::PopupMenu::textColourId, white);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ThemeColours::menuHighlight);
    setColour (juce::PopupMenu::highlightedTextColourId, white);
    setColour (juce::TextEditor::backgroundColourId, panel);
    setColour (juce::TextEditor::textColourId, white);
    setColour (juce::TextEditor::outlineColourId, ThemeColours::softOutline);
    setColour (juce::TextEditor::focusedOutlineColourId, ThemeColours::menuHighlight);
    setColour (juce::Label::textColourId, white);
    setColour (juce::ScrollBar::thumbColourId, scrollThumb);
    setColour (juce::ScrollBar::trackColourId, transparent);
    setColour (juce::TabbedComponent::backgroundColourId, ThemeColours::windowBackground);
    setColour (juce::TabbedComponent::outlineColourId, transparent);
    setColour (juce::TabbedButtonBar::tabTextColourId, white);
    setColour (juce::TabbedButtonBar::frontTextColourId, ThemeColours::black);
    setColour (juce::Slider::backgroundColourId, control);
    setColour (juce::Slider::trackColourId, control);
    setColour (juce::Slider::thumbColourId, white);
    setColour (juce::ToggleButton::textColourId, white);
    setColour (juce::ToggleButton::tickColourId, white);
    setColour (juce::ToggleButton::tickDisabledColourId, dimmedWhite);
}

DRISKLookAndFeel::~DRISKLookAndFeel() = default;

juce::Typeface::Ptr DRISKLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts that ask for the default sans-serif name are redirected to the theme typefaces,
    // picked by the bold flag; any other named font goes to the base class lookup.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto& typefaces = getThemeTypefaces();
        return font.isBold() ? typefaces.bold : typefaces.regular;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void DRISKLookAndFeel::setRootPitchClass (int root)
{
    rootPitchClass = reducePitchClass (root);
}

juce::Colour DRISKLookAndFeel::accentColour() const
{
    return pitchClassColour (rootPitchClass);
}

//==============================================================================
void DRISKLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                      bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour (transparent);
    g.fillRect (x, y, width, height);

    // The thumb is inset 1 px on each side across the bar's thickness and spans thumbSize along
    // it, so the 6 px default width gives a 4 px thumb; jmax keeps sizes non-negative when the bar
    // is 2 px or thinner.
    const auto thumb =
        isScrollbarVertical
            ? juce::Rectangle<int> (x + 1, thumbStartPosition, juce::jmax (0, width - 2), juce::jmax (0, thumbSize))
            : juce::Rectangle<int> (thumbStartPosition, y + 1, juce::jmax (0, thumbSize), juce::jmax (0, height - 2));
    g.setColour (scrollThumb);
    g.fillRoundedRectangle (thumb.toFloat(), 10.0f);
}

int DRISKLookAndFeel::getDefaultScrollbarWidth()
{
    return 6;
}

//==============================================================================
void DRISKLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                             const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                             bool shouldDrawButtonAsDown)
{
    juce::Colour colour;

    // Down wins over highlighted, and both ignore the button's own colour and enabled state; only
    // the resting look uses backgroundColour, at alpha 0x80 (about half) when disabled.
    if (shouldDrawButtonAsDown)
        colour = ThemeColours::controlDown;
    else if (shouldDrawButtonAsHighlighted)
        colour = ThemeColours::controlHighlighted;
    else
        colour = button.isEnabled() ? backgroundColour : backgroundColour.withAlpha ((juce::uint8) 0x80);

    g.setColour (colour);
    g.fillRect (button.getLocalBounds());
}

juce::Font DRISKLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Buttons taller than 24 px get size 13 text; those 24 px and below get size 10.
    return makeThemeFont (buttonHeight > 24 ? 13.0f : 10.0f);
}

void DRISKLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (DRISKLookAndFeel::getTextButtonFont (button, button.getHeight()));

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);

    g.setColour (colour);
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void DRISKLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr float boxSize = 16.5f;
    // The 16.5 px box sits 4 px from the left and is centred vertically; for example, a 24 px high
    // button puts its top at 3.75.
    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - boxSize) * 0.5f, boxSize, boxSize,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (makeThemeFont (11.0f));
    // Label text starts at x 26, 5.5 px past the box's right edge at 20.5; jmax keeps the width
    // non-negative on buttons narrower than 26 px.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (26, 0, juce::jmax (0, button.getWidth() - 26), button.getHeight()),
                juce::Justification::centredLeft, true);
}

void DRISKLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                    bool ticked, bool isEnabled, bool, bool)
{
    const juce::Rectangle<float> box (x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h));

    g.setColour (isEnabled ? white : dimmedWhite);
    g.drawRect (box, 2.0f);

    // The tick is drawn in the accent colour, so ticked toggles follow the scale root; a disabled
    // box draws both its outline and its tick in dimmed white.
    if (ticked)
    {
        g.setColour (isEnabled ? accentColour() : dimmedWhite);
        g.setFont (makeThemeBoldFont (14.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")), box, juce::Justification::centred, false);
    }
}

//==============================================================================
void DRISKLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Reads the editor's own background colour ID, so an editor given its own colour keeps it; the
    // theme default set above is the panel colour.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

void DRISKLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // hasKeyboardFocus (true) counts focus on child components too, so the 2 px outline takes the
    // accent colour while the editor or any child has focus.
    g.setColour (editor.hasKeyboardFocus (true) ? accentColour()
                                                : editor.findColour (juce::TextEditor::outlineColourId));
    g.drawRect (0, 0, width, height, 2);
}

//==============================================================================
void DRISKLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& layout)
{
    g.setColour (panel);
    g.fillRect (window.getLocalBounds());
    g.setColour (faintLine);
    g.drawRect (window.getLocalBounds(), 1);
    layout.draw (g, textArea.toFloat());
}

//==============================================================================
void DRISKLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (control);
    g.setColour (faintLine);
    g.drawRect (0, 0, width, height, 1);
}

void DRISKLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                  int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    constexpr int roomyItemHeight = 22;
    if (isSeparator || standardMenuItemHeight > 0)
    {
        juce::LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth,
                                                         idealHeight);
        return;
    }

    // With no standard height (0 or less), rows are 22 px high and as wide as the text rounded up
    // plus 16 px each side and 8 px spare; for example, text 50.2 px wide gives 51 + 40 = 91.
    idealHeight = roomyItemHeight;
    idealWidth = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text)) + 2 * 16 + 8;
}

void DRISKLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable*, const juce::Colour* textColour)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A separator is a line at most 1 px thick (thinner if the row is under 1 px high), centred
    // vertically and inset 5 px from each end.
    if (isSeparator)
    {
        g.setColour (faintLine);
        g.fillRect (juce::Rectangle<float> ((float) x + 5.0f, (float) y + (float) (h - 1) / 2.0f,
                                            juce::jmax (0.0f, (float) w - 10.0f),
                                            juce::jlimit (0.0f, 1.0f, (float) h)));
        return;
    }

    // The highlight is drawn only for active items, in the accent colour at alpha 0x4c (about
    // 30%).
    if (isHighlighted && isActive)
    {
        g.setColour (accentColour().withAlpha ((juce::uint8) 0x4c));
        g.fillRect (area);
    }

    // An explicit item text colour overrides both states; otherwise inactive items use the theme's
    // inactive text colour.
    const auto colour = textColour != nullptr ? *textColour : (isActive ? white : ThemeColours::inactiveText);
    // The text is inset 16 px on both sides, which leaves room for the tick at the left and the
    // submenu arrow at the right; the shortcut shares this area, right-aligned at half alpha.
    const juce::Rectangle<int> textArea (x + 16, y, juce::jmax (0, w - 32), h);

    g.setColour (colour);
    g.setFont (getPopupMenuFont());
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0x80));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }

    // side is the shorter of the row's width and height; in a 22 px row the tick gets a 10 px
    // square at x + 6, and the arrow a 6 by 6 triangle ending 8 px from the right.
    const int side = juce::jmin (w, h);

    if (isTicked)
    {
        g.setColour (accentColour());
        g.setFont (makeThemeFont (10.0f));
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93")),
                    juce::Rectangle<int> (x + 6, y + 6, juce::jmax (0, side - 12), juce::jmax (0, h - 12)),
                    juce::Justification::centred, false);
    }

    if (hasSubMenu)
    {
        const juce::Rectangle<float> s ((float) (x + w - side + 8), (float) (y + 8), (float) juce::jmax (0, side - 16),
                                        (float) juce::jmax (0, h - 16));
        juce::Path arrow;
        arrow.addTriangle (s.getTopLeft(), s.getBottomLeft(), { s.getRight(), s.getCentreY() });
        g.setColour (colour);
        g.fillPath (arrow);
    }
}

juce::Font DRISKLookAndFeel::getPopupMenuFont()
{
    return makeThemeFont (11.0f);
}

//==============================================================================
void DRISKLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                     juce::ComboBox& box)
{
    g.setColour (isButtonDown ? ThemeColours::controlDown : ThemeColours::control);
    g.fillRect (0, 0, width, height);

    if (box.hasKeyboardFocus (true))
    {
        g.setColour (accentColour());
        g.drawRect (0, 0, width, height, 2);
    }

    // The arrow sits in a height-wide square at the right, inset 8 px, and is always 6 px tall;
    // for example, height 24 gives a = 8 and x0 = width - 16, a downward triangle from y 9 to y
    // 15.
    const float a = (float) juce::jmax (height - 16, 0);
    const float x0 = (float) (width - height + 8);
    const float middle = 8.0f + a / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (x0, middle - 3.0f, x0 + a, middle - 3.0f, x0 + a / 2.0f, middle + 3.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

juce::Font DRISKLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeThemeFont (10.0f);
}

void DRISKLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text label starts 4 px in and ends exactly where the height-wide arrow square begins;
    // jmax keeps its width non-negative on narrow boxes.
    label.setBounds (4, 0, juce::jmax (0, box.getWidth() - box.getHeight() - 4), box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
juce::Font DRISKLookAndFeel::getLabelFont (juce::Label& label)
{
    // dynamic_cast on the direct parent picks out a combo box's text label; such labels, and every
    // label when the flag is off, draw in the size 11 theme font.
    if (labelsKeepTheirFonts && dynamic_cast<juce::ComboBox*> (label.getParentComponent()) == nullptr)
        return label.getFont();
    return makeThemeFont (11.0f);
}

//==============================================================================
juce::String DRISKLookAndFeel::linearSliderText (juce::Slider& slider)
{
    const auto suffix = slider.getTextValueSuffix();
    const double value = slider.getValue();

    // Without a suffix, the value shows as a rounded percentage of the range: 0.25 on a 0..0.5
    // slider gives 50%, and a zero-width range gives 0% instead of dividing by zero.
    if (suffix.isEmpty())
    {
        const double range = slider.getMaximum() - slider.getMinimum();
        const double proportion = range != 0.0 ? (value - slider.getMinimum()) / range : 0.0;
        return juce::String ((juce::int64) std::nearbyint (proportion * 100.0)) + "%";
    }

    // Any suffix containing "ms" gets three decimals, so 12.5 with " ms" reads "12.500 ms"; other
    // suffixes use the slider's own text function.
    if (suffix.contains ("ms"))
        return juce::String (value, 3) + suffix;

    return slider.getTextFromValue (value);
}

void DRISKLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                                         float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    // The track is filled with the panel colour, then the part left of sliderPos with the accent
    // colour; the style argument is not used, so every linear style draws as this left-anchored
    // fill.
    g.setColour (panel);
    g.fillRect (x, y, width, height);

    if (sliderPos - (float) x > 0.0f)
    {
        g.setColour (accentColour());
        g.fillRect (juce::Rectangle<float> ((float) x, (float) y, sliderPos - (float) x, (float) height));
    }

    // A bar's text box lies over the whole bar and shows the value already.
    if (slider.isBar() && slider.getTextBoxPosition() != juce::Slider::NoTextBox)
        return;

    // Otherwise the value text is drawn centred over the track, as on sliders styled by
    // styleVolumeSlider, which have no text box.
    g.setColour (white);
    g.setFont (makeThemeFont (10.0f));
    g.drawText (linearSliderText (slider), juce::Rectangle<int> (x, y, width, height), juce::Justification::centred,
                false);
}

juce::Label* DRISKLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setColour (juce::Label::textColourId, white);
    // Over a bar the box stays see-through, or it would hide the bar's fill.
    label->setColour (juce::Label::backgroundColourId, slider.isBar() ? transparent : panel);
    label->setColour (juce::Label::outlineColourId, ThemeColours::softOutline);
    label->setFont (makeThemeFont (10.0f));
    return label;
}

//==============================================================================
void DRISKLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const bool front = button.isFrontTab();
    const auto bounds = button.getLocalBounds();

    // The front tab is filled with the accent colour, hovered or pressed tabs with the hover
    // colour and the rest with the control colour; each gets a 1 px faint border, and front-tab
    // text is black so it reads against the accent.
    g.setColour (front                          ? accentColour()
                 : (isMouseOver || isMouseDown) ? ThemeColours::tabHovered
                                                : ThemeColours::control);
    g.fillRect (bounds);
    g.setColour (faintLine);
    g.drawRect (bounds, 1);

    g.setColour (front ? ThemeColours::black : white);
    g.setFont (makeThemeFont (11.0f));
    g.drawFittedText (button.getButtonText(), bounds, juce::Justification::centred, 1);
}

void DRISKLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics& g, int w, int h)
{
    // Only a 1 px faint line along the bottom edge of the bar is drawn beneath all the tabs.
    g.setColour (faintLine);
    g.fillRect (0, h - 1, w, 1);
}
