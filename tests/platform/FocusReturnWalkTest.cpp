/*
 * Tests the pure focus walk moveFocusToHostWindow against FakeWindows, an in-memory window tree
 * that answers the FocusWindows queries with Windows' meanings. Each table row sets the starting
 * focus, the editor window, which rootOwner or root queries fail and whether setFocus refuses. It
 * then checks the result and where the focus ended up. Focus inside the editor goes to the
 * editor's parent. Without a parent it goes to the root owner, or to the root when the root owner
 * is missing or is the editor itself. Focus outside the editor is skipped. No result other than ok
 * may have called setFocus.
 */
#include "editor/FocusReturnWalk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>

namespace
{
// A window tree as Windows answers it: windows are numbers, 0 is null.
class FakeWindows final : public platform::FocusWindows
{
public:
    struct Window
    {
        // 0 means no parent; `owner` is looked at only once a walk has reached a top-level window.
        int parent = 0;
        int owner = 0;   // for top-level windows
    };

    // std::map::operator[] inserts a default entry for an unknown ID, so lookups of 0 or of
    // unlisted IDs answer parent 0 instead of failing.
    std::map<int, Window> windows;
    int focus = 0;
    bool refuseFocus = false;
    // IDs listed here make rootOwner or root return null, standing in for the call failing on that
    // window.
    std::set<int> withoutRootOwner, withoutRoot;
    // Counts only the setFocus calls that were accepted.
    int focusChanges = 0;

    // IDs round-trip through intptr_t, so ID 0 becomes the null handle and the null handle comes
    // back as 0.
    static platform::WindowHandle handle (int id) { return reinterpret_cast<platform::WindowHandle> (static_cast<std::intptr_t> (id)); }
    static int id (platform::WindowHandle window) { return static_cast<int> (reinterpret_cast<std::intptr_t> (window)); }

    platform::WindowHandle focusWindow() override { return handle (focus); }

    bool isChild (platform::WindowHandle ancestor, platform::WindowHandle window) override
    {
        // Walks upward starting from the window's parent, so a window is never its own child. For
        // example, isChild(editor, webInner) goes webInner → webView → editor and matches.
        for (auto current = windows[id (window)].parent; current != 0; current = windows[current].parent)
            if (current == id (ancestor))
                return true;

        return false;
    }

    platform::WindowHandle parent (platform::WindowHandle window) override { return handle (windows[id (window)].parent); }

    platform::WindowHandle rootOwner (platform::WindowHandle window) override
    {
        if (withoutRootOwner.contains (id (window)))
            return nullptr;

        // Climbs to the top-level window, then from each top-level window through its owner to
        // that owner's top-level window. floatingWebView → floatingEditor (owner ownerTop) →
        // ownerTop, which has no owner.
        auto top = topLevel (id (window));

        while (windows[top].owner != 0)
            top = topLevel (windows[top].owner);

        return handle (top);
    }

    platform::WindowHandle root (platform::WindowHandle window) override
    {
        return withoutRoot.contains (id (window)) ? nullptr : handle (topLevel (id (window)));
    }

    platform::WindowHandle setFocus (platform::WindowHandle window) override
    {
        // A refusal returns before the counter is increased, so a refused walk still leaves
        // focusChanges at 0.
        if (refuseFocus)
            return nullptr;

        ++focusChanges;
        // Returns the previous focus, as Windows' SetFocus does; the walk takes a non-null answer
        // as success.
        return handle (std::exchange (focus, id (window)));
    }

private:
    int topLevel (int window)
    {
        while (windows[window].parent != 0)
            window = windows[window].parent;

        return window;
    }
};

// A host embedding the editor, another host window, and two editors on their own:
// one owned by a host window, one without an owner.
enum : int
{
    // Numbering starts at 1 so that no window is 0, which stands for null.
    hostTop = 1, hostPanel, editor, webView, webInner,
    otherHostWindow,
    ownerTop, floatingEditor, floatingWebView,
    loneEditor, loneWebView
};

FakeWindows makeTree()
{
    FakeWindows tree;
    // A one-field entry sets only the parent; `{ 0, ownerTop }` makes floatingEditor a top-level
    // window owned by ownerTop.
    tree.windows = {
        { hostTop, {} }, { hostPanel, { hostTop } }, { editor, { hostPanel } }, { webView, { editor } }, { webInner, { webView } },
        { otherHostWindow, {} },
        { ownerTop, {} }, { floatingEditor, { 0, ownerTop } }, { floatingWebView, { floatingEditor } },
        { loneEditor, {} }, { loneWebView, { loneEditor } },
    };
    return tree;
}

struct WalkCase
{
    const char* name;
    int editorWindow, focusBefore;
    FocusReturnResult result;
    int focusAfter;
    // The defaults let most rows give only the first five fields.
    bool refuseFocus = false;
    std::set<int> withoutRootOwner {}, withoutRoot {};
};

// First row traced: webInner is below editor, parent(editor) is hostPanel, setFocus succeeds, so
// the result is ok and the focus moves to hostPanel.
const WalkCase walkCases[] = {
    { "focus deep in the web view goes to the host parent", editor, webInner, FocusReturnResult::ok, hostPanel },
    { "focus on the editor window itself", editor, editor, FocusReturnResult::ok, hostPanel },
    { "focus on the host parent is outside", editor, hostPanel, FocusReturnResult::skipped, hostPanel },
    { "focus in another host window stays", editor, otherHostWindow, FocusReturnResult::skipped, otherHostWindow },
    { "no focus window", editor, 0, FocusReturnResult::skipped, 0 },
    { "editor not on screen", 0, webInner, FocusReturnResult::skipped, webInner },
    { "no parent: the root owner", floatingEditor, floatingWebView, FocusReturnResult::ok, ownerTop },
    { "no parent, root owner is the editor: its root, itself", loneEditor, loneWebView, FocusReturnResult::ok, loneEditor },
    { "no parent, root owner missing: the root", floatingEditor, floatingWebView, FocusReturnResult::ok, floatingEditor,
      false, { floatingEditor } },
    { "no window at all to take the focus", loneEditor, loneWebView, FocusReturnResult::failed, loneWebView,
      false, { loneEditor }, { loneEditor } },
    { "focus refused", editor, webInner, FocusReturnResult::failed, webInner, true },
};

TEST (FocusReturnWalk, MovesFocusFromTheEditorToTheNearestHostWindow)
{
    for (const auto& c : walkCases)
    {
        SCOPED_TRACE (c.name);
        auto tree = makeTree();
        tree.focus = c.focusBefore;
        tree.refuseFocus = c.refuseFocus;
        tree.withoutRootOwner = c.withoutRootOwner;
        tree.withoutRoot = c.withoutRoot;

        EXPECT_EQ (moveFocusToHostWindow (FakeWindows::handle (c.editorWindow), tree), c.result);
        EXPECT_EQ (tree.focus, c.focusAfter);

        // Covers "focus refused" as well: setFocus was called there but refused, and a refusal is
        // not counted.
        if (c.result != FocusReturnResult::ok)
        {
            EXPECT_EQ (tree.focusChanges, 0);
        }
    }
}

TEST (FocusReturnWalk, SecondRequestFindsTheFocusAlreadyWithTheHost)
{
    auto tree = makeTree();
    tree.focus = webInner;

    EXPECT_EQ (moveFocusToHostWindow (FakeWindows::handle (editor), tree), FocusReturnResult::ok);
    // The focus is now on hostPanel, which is neither the editor nor below it, so the second walk
    // is skipped and the focus stays put.
    EXPECT_EQ (moveFocusToHostWindow (FakeWindows::handle (editor), tree), FocusReturnResult::skipped);
    EXPECT_EQ (tree.focus, hostPanel);
}
} // namespace
