#pragma once

#include <juce_core/juce_core.h>

#include <dlfcn.h>

/** Lets tests put windows on the desktop under Xvfb. JUCE installs its forgiving X error
    handler only in standalone applications; without a window manager some atoms JUCE sets on
    every new window do not exist, and Xlib's default handler then ends the whole test run. */
inline void tolerateXErrorsForDesktopWindows()
{
    static const bool installed = []
    {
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
