/*
 * Drives the input controls, alerts and the notification centre the way a finger, a keyboard or
 * the application would, and checks what reaches the code that listens. Changes made by the user
 * send events, while the same changes made by code stay silent. Text edits pass through a delegate
 * that may refuse them, and an alert holds back the chosen action until its dismissal has ended.
 * The alert test depends on the manual clock and the queue, so it must advance or drain before it
 * expects the result of a transition.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/NotificationCenter.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "ui_fixture.h"

namespace paperon::platform::ui {
namespace {

using testing::UiTest;

TEST_F(UiTest, SliderSendsEventsOnlyForFingerMoves) {
    auto slider = std::make_shared<Slider>(Rect{0, 0, 300, 12});
    std::vector<double> seen;
    // The cast holds because this action is added to the slider alone.
    slider->addAction(EventValueChanged,
                      [&](Control& c) { seen.push_back(static_cast<Slider&>(c).value()); });
    slider->setMinimumValue(-5);
    slider->setMaximumValue(5);
    slider->setValue(7);  // by code: clamped, silent
    EXPECT_EQ(slider->value(), 5);
    EXPECT_TRUE(seen.empty());

    // The way is cut into equal steps, (-1 - 5) / 3 = -2 each, and every step sends its own event.
    ASSERT_TRUE(slider->slideTo(-1, 3));  // 5 -> 3 -> 1 -> -1
    EXPECT_EQ(seen, (std::vector<double>{3, 1, -1}));
    seen.clear();
    slider->slideTo(-1);  // no change, no event
    EXPECT_TRUE(seen.empty());
    slider->setContinuous(false);
    // The target is clamped before it is stored, and the four steps are folded into one event with
    // the final value.
    slider->slideTo(-9, 4);  // clamped to -5, one event at the end
    EXPECT_EQ(seen, (std::vector<double>{-5}));
    slider->setEnabled(false);
    EXPECT_FALSE(slider->slideTo(0));
    EXPECT_EQ(slider->value(), -5);

    // The thumb travels inside the track: at the minimum it starts at the
    // track's start minus 2, at the maximum it ends at the track's end plus 2.
    const Rect track = slider->trackRectForBounds(slider->bounds());
    // The track is inset by 2 at each end, 300 - 4 = 296, and centred in the height, (12 - 4) / 2
    // = 4.
    EXPECT_EQ(track, (Rect{2, 4, 296, 4}));
    EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, -5).minX(), 0);
    EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, 5).maxX(), 300);
    EXPECT_EQ(slider->thumbRectForBounds(slider->bounds(), track, 0).midX(), 150);
}

// Accepts digits only and records what it was asked.
class DigitsOnly : public TextFieldDelegate {
  public:
    std::vector<std::string> asked;
    bool returns = false;
    // Notes each question as "location+length:text", so "0+1:55" means one character at 0 replaced
    // by 55. A deletion brings no characters and so has none that could be refused.
    bool shouldChangeCharacters(TextField&, TextRange r, const std::string& s) override {
        asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
        return s.find_first_not_of("0123456789") == std::string::npos;
    }
    bool shouldReturn(TextField&) override { return returns; }
};

TEST_F(UiTest, TextFieldsAskBeforeEveryChange) {
    auto field = std::make_shared<TextField>(Rect{0, 0, 100, 30});
    auto digits = std::make_shared<DigitsOnly>();
    field->setDelegate(digits);
    std::vector<std::string> events;
    field->addAction(EventEditingDidBegin, [&](Control&) { events.push_back("begin"); });
    field->addAction(EventEditingChanged,
                     [&](Control& c) { events.push_back(static_cast<TextField&>(c).text()); });
    field->addAction(EventEditingDidEndOnExit, [&](Control&) { events.push_back("exit"); });
    field->addAction(EventEditingDidEnd, [&](Control&) { events.push_back("end"); });

    // Each character is asked about on its own. The refused "a" leaves the text at "2", which is
    // why "1" is asked about at location 1 again, and the call still succeeds.
    ASSERT_TRUE(field->typeText("2a1"));
    EXPECT_EQ(field->text(), "21");
    EXPECT_EQ(digits->asked, (std::vector<std::string>{"0+0:2", "1+0:a", "1+0:1"}));
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "2", "21"}));
    EXPECT_FALSE(field->replace({0, 2}, "x9"));  // refused paste
    // The first character of "21" is replaced by two, giving "551".
    EXPECT_TRUE(field->replace({0, 1}, "55"));
    EXPECT_EQ(field->text(), "551");
    // The range would end at 2 + 5 = 7, past the three characters there are.
    EXPECT_FALSE(field->replace({2, 5}, ""));  // outside the text: not even asked
    EXPECT_EQ(digits->asked.back(), "0+1:55");
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "55");
    EXPECT_EQ(digits->asked.back(), "2+1:");

    // Code sets text silently; the return key needs the delegate's yes.
    events.clear();
    // The delegate accepts digits only, so letters getting in show that setText does not ask it.
    field->setText("abc");
    EXPECT_FALSE(field->pressReturn());
    digits->returns = true;
    EXPECT_TRUE(field->pressReturn());
    EXPECT_TRUE(field->resignFirstResponder());
    // The accepted return sends only "exit"; "end" comes when the field gives up first responder.
    EXPECT_EQ(events, (std::vector<std::string>{"exit", "end"}));

    // Characters beyond ASCII arrive whole.
    auto plain = std::make_shared<TextField>();
    plain->typeText("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(plain->text(), "\xC3\xA9t\xC3\xA9");
    // Takes away the whole last character, which is two bytes in UTF-8.
    plain->deleteBackward();
    EXPECT_EQ(plain->text(), "\xC3\xA9t");
}

TEST_F(UiTest, AlertActionsRunAfterTheDismissal) {
    auto root = std::make_shared<ViewController>();
    app->keyWindow().setRootViewController(root);
    std::vector<std::string> log;
    auto alert =
        std::make_shared<AlertController>("kWarning", "kName", AlertController::Style::Alert);
    TextField* name = alert->addTextField([](TextField& f) { f.setPlaceholder("name"); });
    // The alert is captured by reference because it owns this action through addAction; a shared
    // pointer held here would close a cycle and keep both alive.
    auto ok = AlertAction::make("kOK", AlertAction::Style::Default, [&](AlertAction&) {
        log.push_back("ok with " + alert->textFields()[0]->text());
    });
    ok->enabled = false;
    alert->addAction(AlertAction::make("kCancel", AlertAction::Style::Cancel,
                                       [&](AlertAction&) { log.push_back("cancel"); }));
    alert->addAction(ok);
    // OK stays off while the field is empty.
    name->addAction(EventEditingChanged,
                    [ok](Control& c) { ok->enabled = !static_cast<TextField&>(c).text().empty(); });

    EXPECT_FALSE(alert->choose(0));  // not presented yet
    ASSERT_TRUE(root->present(alert, true, [&] { log.push_back("shown"); }));
    EXPECT_FALSE(alert->choose(0));  // still coming in
    advance(250);
    EXPECT_EQ(root->view().window(), &app->keyWindow());  // the presenter stays
    // OK is the second action and still disabled; index 2, next, is past the last action.
    EXPECT_FALSE(alert->choose(1));
    EXPECT_FALSE(alert->choose(2));
    // The button on screen follows the action as the field is edited, so a
    // finger on it works once there is text.
    auto* okButton = alert->view().findByIdentifierAs<Button>("alert.action.1");
    ASSERT_NE(okButton, nullptr);
    EXPECT_FALSE(okButton->isEnabled());
    name->typeText("d");
    EXPECT_TRUE(okButton->isEnabled());
    name->deleteBackward();
    EXPECT_FALSE(okButton->isEnabled());
    name->typeText("doc");
    // The tap makes the choice and starts the dismissal, but the handler runs only after the 250
    // ms are over.
    ASSERT_TRUE(okButton->tap());
    EXPECT_FALSE(alert->choose(0));  // one choice per showing
    EXPECT_EQ(log, (std::vector<std::string>{"shown"}));
    advance(249);
    EXPECT_EQ(log.size(), 1u);
    advance(1);
    EXPECT_EQ(log, (std::vector<std::string>{"shown", "ok with doc"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // The buttons the alert shows are the actions: a tap chooses.
    auto sheet = std::make_shared<AlertController>(std::nullopt, "kDelete",
                                                   AlertController::Style::ActionSheet);
    sheet->addAction(AlertAction::make("kDelete", AlertAction::Style::Destructive,
                                       [&](AlertAction&) { log.push_back("delete"); }));
    EXPECT_THROW(sheet->addTextField(), std::logic_error);
    root->present(sheet, false);
    // Ends the unanimated presentation; an alert still coming in takes no choice.
    queue.drain();
    auto* button = sheet->view().findByIdentifierAs<Button>("alert.action.0");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->currentTitle(), "kDelete");
    button->tap();
    advance(250);
    EXPECT_EQ(log.back(), "delete");
}

TEST_F(UiTest, NotificationsReachObserversUntilRemoved) {
    NotificationCenter& centre = app->notifications();
    std::vector<std::string> log;
    // Declared ahead of the first observer, whose handler reads it by reference; it gets its real
    // value below, before anything is posted.
    NotificationCenter::Token second = 0;
    const auto first =
        centre.addObserver(kDidEnterBackgroundNotification, [&](const Notification& n) {
            log.push_back("first " + n.name);
            centre.removeObserver(second);  // takes effect at once
            // An observer added during a post is not called in that same round, so "late" is
            // missing from the log.
            centre.addObserver(kDidEnterBackgroundNotification,
                               [&](const Notification&) { log.push_back("late"); });
        });
    second = centre.addObserver(kDidEnterBackgroundNotification,
                                [&](const Notification&) { log.push_back("second"); });
    centre.addObserver("", [&](const Notification& n) { log.push_back("any " + n.name); });
    centre.post(kDidEnterBackgroundNotification);
    EXPECT_EQ(log, (std::vector<std::string>{"first UIApplicationDidEnterBackgroundNotification",
                                             "any UIApplicationDidEnterBackgroundNotification"}));
    log.clear();
    centre.removeObserver(first);
    // Only the last observer hears this: the first was removed, and "late" waits for the other
    // name.
    centre.post(Notification{kWillEnterForegroundNotification, {}, {{"k", 1}}});
    EXPECT_EQ(log, (std::vector<std::string>{"any UIApplicationWillEnterForegroundNotification"}));
    // The one counted is "late", added during the first post; the observer that hears both names
    // is not included.
    EXPECT_EQ(centre.observerCount(kDidEnterBackgroundNotification), 1u);
}

}  // namespace
}  // namespace paperon::platform::ui
