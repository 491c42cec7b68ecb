// The layout audit: text that does not fit its view or leaves the screen,
// and controls lying over each other, each found once; what is hidden,
// cut short with "..." or only touching is not a fault.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutAudit.h"
#include "ui_fixture.h"

namespace {

using namespace paperon::platform::ui;
using paperon::platform::ui::testing::UiTest;

// The font is fixed at 17 points, so whether a row overflows depends just on its frame, its text
// and its line count.
std::shared_ptr<Label> label(Rect frame, const std::string& text, int lines = 1) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(Font::system(17));
    l->setNumberOfLines(lines);
    return l;
}

// An empty title leaves nothing to measure, so rows that pass "" test the button frames alone.
std::shared_ptr<Button> button(Rect frame, const std::string& title) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title, StateNormal);
    b->setFont(Font::system(17));
    return b;
}

// One case: build fills an empty screen, and faults is the exact number of findings, so an extra
// report fails the row just as a missed one does.
struct Row {
    const char* what;
    std::function<void(View& screen)> build;
    size_t faults;
};

class LayoutAuditTest : public UiTest {};

TEST_F(LayoutAuditTest, FindsTextOutsideItsViewAndControlsOverEachOther) {
    const Row rows[] = {
        {"a label that fits",
         [](View& s) {
             s.addSubview(label({10, 10, 200, 30}, "Done"));
         },
         0},
        // One line is cut short with "...", so it stays inside.
        {"a long one-line label",
         [](View& s) {
             s.addSubview(label({10, 10, 60, 30}, "A rather long document name"));
         },
         0},
        {"two lines in a label one line high",
         [](View& s) {
             // Passing 0 lifts the line limit, so both lines count, and two lines at 17 points
             // need more than the 20 the frame has.
             s.addSubview(label({10, 10, 200, 20}, "one\ntwo", 0));
         },
         1},
        {"a button title cut short",
         [](View& s) {
             s.addSubview(button({10, 10, 60, 40}, "Scan 2026-12-18 03-49-03"));
         },
         0},
        {"a button lower than its font",
         [](View& s) {
             // The height is at fault here, not the width: 10 points cannot hold a 17-point font.
             s.addSubview(button({10, 10, 80, 10}, "Edit"));
         },
         1},
        {"a label running off the screen",
         [](View& s) {
             // The right edge is at 300 + 200 = 500, past the screen's 375.
             s.addSubview(label({300, 10, 200, 30}, "Recent documents"));
         },
         1},
        {"two buttons over each other",
         [](View& s) {
             s.addSubview(button({10, 10, 40, 40}, ""));
             // The frames share x 30 to 50 and y 20 to 50. The pair counts once, not once for each
             // button.
             s.addSubview(button({30, 20, 40, 40}, ""));
         },
         1},
        {"two buttons only touching",
         [](View& s) {
             s.addSubview(button({10, 10, 40, 40}, ""));
             // The first button ends at x = 50, exactly where this one starts, so the shared area
             // is empty.
             s.addSubview(button({50, 10, 40, 40}, ""));
         },
         0},
        {"a hidden button under another",
         [](View& s) {
             s.addSubview(button({10, 10, 40, 40}, ""));
             auto hidden = button({10, 10, 40, 40}, "");
             hidden->setHidden(true);
             s.addSubview(hidden);
         },
         0},
        {"a button inside a transparent parent over another",
         [](View& s) {
             s.addSubview(button({10, 10, 40, 40}, ""));
             auto faded = std::make_shared<View>(Rect{0, 0, 100, 100});
             // The alpha is set on the parent while the button's own stays untouched, so the audit
             // has to take hidden state from ancestors too.
             faded->setAlpha(0);
             faded->addSubview(button({10, 10, 40, 40}, ""));
             s.addSubview(faded);
         },
         0},
        {"a button clipped away by its scrolling parent",
         [](View& s) {
             s.addSubview(button({10, 100, 40, 40}, ""));
             auto list = std::make_shared<View>(Rect{0, 0, 100, 60});
             // The list shows y 0 to 60 and its button starts at y 100, so clipping leaves nothing
             // of it to cover the first button, although both have the same place on the screen.
             list->setClipsToBounds(true);
             list->addSubview(button({10, 100, 40, 40}, ""));
             s.addSubview(list);
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own screen, so views from one case cannot overlap those of the next.
        View screen(Rect{0, 0, 375, 667});
        row.build(screen);
        const auto faults = auditLayout(screen);
        EXPECT_EQ(row.faults, faults.size()) << (faults.empty() ? "" : faults.front());
    }
}

}  // namespace
