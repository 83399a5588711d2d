/*
 * Reports the rise from not viewable to viewable by comparing each poll with the last one.
 */
#include "editor/WindowShownAgain.h"

bool WindowShownAgain::poll (platform::WindowHandle window)
{
    const auto viewable = visibility->isViewable (window);
    const auto shownAgain = wasViewable == false && viewable;
    wasViewable = viewable;
    return shownAgain;
}
