#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/** Lets tests put windows on the desktop under Xvfb. JUCE installs its forgiving X error
    handler only in standalone applications; without a window manager some atoms JUCE sets on
    every new window do not exist, and Xlib's default handler then ends the whole test run. */
inline void tolerateXErrorsForDesktopWindows()
{
    static const bool installed = [] {
        // Asking for the displays makes JUCE open its X connection, so that libX11 is loaded
        // before we look it up, even when the first window of the run is this test's.
        juce::Desktop::getInstance().getDisplays();

        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
            {
                set ([] (void*, void*) { return 0; });
                return true;
            }
        return false;
    }();
    juce::ignoreUnused (installed);
}
