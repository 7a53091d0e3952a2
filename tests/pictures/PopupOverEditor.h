#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A popup in its call-out box, drawn inside the editor (a picture has no desktop), until the
    editor goes: it deletes itself then. Size the popup before handing it over. */
template <typename Popup>
class PopupOverEditor : private juce::ComponentListener
{
public:
    PopupOverEditor (juce::Component& editor, std::unique_ptr<Popup> popupToShow, juce::Rectangle<int> anchor)
        : popup (std::move (popupToShow)),
          box (*popup, anchor, &editor)
    {
        box.setLookAndFeel (&popup->getThemeLookAndFeel());
        editor.addComponentListener (this);
    }

    ~PopupOverEditor() override { box.setLookAndFeel (nullptr); }

    Popup& getPopup() { return *popup; }

private:
    void componentBeingDeleted (juce::Component& editor) override
    {
        editor.removeComponentListener (this);
        delete this;
    }

    std::unique_ptr<Popup> popup;
    juce::CallOutBox box;
};
