// The standard dialogs on a real display (run under xvfb-run), each answered
// by the test through the dialog responder once it is on screen and modal:
// the text prompt typed into and confirmed or cancelled, the name-and-password
// dialog confirmed with Return in the password field, and the modal editor
// over a box of a patcher view. A window asked to close while a dialog waits
// closes only once the dialog's caller has taken the answer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_support.h"
#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "jpatcherlib/windows/NameAndPasswordContentComponent.h"
#include "jpatcherlib/windows/QorTopLevelWindow.h"
#include "jpatcherlib/windows/jdialog.h"
#include "jpatcherlib/windows/jwind.h"
#include "juceext/FileDialogs.h"
#include "juceext/XDisplay.h"
#include "patcher_test_support.h"
#include "qor/qor_sysmem.h"
#include "window_owner_double.h"

namespace {

template <typename T>
T* find(juce::Component& c)
{
    if (auto* t = dynamic_cast<T*>(&c))
        return t;
    for (auto* child : c.getChildren())
        if (auto* t = find<T>(*child))
            return t;
    return nullptr;
}

class DialogsOnDisplay : public ptest::PatcherTest {
protected:
    static void SetUpTestSuite() { windowtest::startToolkit(); }
    void SetUp() override
    {
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        ptest::PatcherTest::SetUp();
        shown = 0;
    }
    void TearDown() override { qor::dialogs::setResponder({}); }
    void answer(std::function<void(juce::Component&)> f)
    {
        qor::dialogs::setResponder([this, f](juce::Component& dialog) {
            ++shown;
            wasModal = dialog.isCurrentlyModal();
            f(dialog);
        });
    }
    int shown = 0;
    bool wasModal = false;
};

TEST_F(DialogsOnDisplay, TheTextPromptGivesWhatWasTypedOrNothing)
{
    struct Case { const char* typed; bool confirm; long result; const char* text; };
    for (auto [typed, confirm, result, text] : std::initializer_list<Case> {
             {"a new name", true, 1, "a new name"}, {"", true, 1, ""}, {"typed then cancelled", false, 0, nullptr}}) {
        answer([typed = typed, confirm = confirm](juce::Component& dialog) {
            auto* w = dynamic_cast<juce::AlertWindow*>(&dialog);
            ASSERT_NE(w, nullptr);
            w->getTextEditor("text")->setText(typed);
            w->exitModalState(confirm ? 1 : 0);
        });
        char* out = nullptr;
        EXPECT_EQ(jdialog_showtext("Settings Filename", "untitled", 0, &out), result) << typed;
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(wasModal);
        if (text) {
            ASSERT_NE(out, nullptr);
            EXPECT_STREQ(out, text);
            sysmem_freeptr(out);
        } else {
            EXPECT_EQ(out, nullptr) << "cancel leaves the output untouched";
        }
        shown = 0;
    }
}

TEST_F(DialogsOnDisplay, NameAndPasswordConfirmedWithReturnInThePasswordField)
{
    answer([](juce::Component& dialog) {
        auto* content = find<NameAndPasswordContentComponent>(dialog);
        ASSERT_NE(content, nullptr);
        content->getNameEditor().setText("ann", true);
        content->getPasswordEditor().setText("secret", true);
        // the copies arrive through the message queue before the return key's end
        juce::MessageManager::callAsync([c = juce::Component::SafePointer<NameAndPasswordContentComponent>(content)] {
            if (c != nullptr)
                c->getPasswordEditor().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        });
    });
    char name[64] = "old name";
    char password[64] = "";
    EXPECT_EQ(jdialog_getnameandpassword(name, password, sizeof name), 1);
    EXPECT_STREQ(name, "ann");
    EXPECT_STREQ(password, "secret");

    answer([](juce::Component& dialog) { find<NameAndPasswordContentComponent>(dialog)->getCancelButton().triggerClick(); });
    EXPECT_EQ(jdialog_getnameandpassword(name, password, sizeof name), 0);
    EXPECT_STREQ(name, "ann") << "cancel leaves the buffers";
    // null buffers: confirmed, nothing copied
    answer([](juce::Component& dialog) { find<NameAndPasswordContentComponent>(dialog)->getConnectButton().triggerClick(); });
    EXPECT_EQ(jdialog_getnameandpassword(nullptr, nullptr, 0), 1);
}

TEST_F(DialogsOnDisplay, TheBoxEditorOpensOverTheBoxAndGivesTheEditedText)
{
    patcherview_initclass();
    t_jpatcher* p = ptest::newPatcher();
    t_jbox* b = ptest::newBox(p, "ptest_ui", {20, 20, 60, 20});
    t_atom av[2];
    atom_setobj(av, p);
    atom_setsym(av + 1, gensym(""));
    auto* view = static_cast<t_object*>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
    ASSERT_NE(view, nullptr);
    PatcherComponent* pc = patcherview_get_component(view);
    pc->setBounds(100, 100, 300, 200);
    pc->addToDesktop(0);
    pc->setVisible(true);
    answer([](juce::Component& dialog) {
        auto* w = dynamic_cast<ModalEditorWindow*>(&dialog);
        ASSERT_NE(w, nullptr);
        w->getPanel().getEditor().setText("edited script");
        w->getPanel().getOKButton().triggerClick();
    });
    char* out = nullptr;
    EXPECT_EQ(jdialog_boxeditorwindow(&b->b_ob, nullptr, "Script", "old", 1, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "edited script");
    sysmem_freeptr(out);

    answer([](juce::Component& dialog) {
        dynamic_cast<ModalEditorWindow*>(&dialog)->getPanel().getCancelButton().triggerClick();
    });
    out = nullptr;
    EXPECT_EQ(jdialog_boxeditorwindow(&b->b_ob, view, "Script", "old", 1, &out), -1);
    EXPECT_EQ(out, nullptr);
    pc->removeFromDesktop();
    object_free(p);
}

// A dialog's loop runs inside the event that showed it and goes on a moment
// after the answer, when the window is no longer blocked by the dialog. The
// window manager's close request for a window that reaches it there is held
// until the dialog's caller has taken the answer: closing at once would free
// the window (and what the caller reads from it) under the caller.
TEST_F(DialogsOnDisplay, AWindowAskedToCloseWhileADialogWaitsClosesAfterTheAnswerIsTaken)
{
    jwind_initclass();
    struct Case {
        const char* title;
        std::function<void(juce::Component&)> confirm;   // fills the dialog in and confirms it, at once
        std::function<std::string()> show;                // shows it; what the caller took
        const char* answer;                               // what the caller should take
    };
    const Case cases[] = {
        {"text prompt",
         [](juce::Component& dialog) {
             auto* w = dynamic_cast<juce::AlertWindow*>(&dialog);
             ASSERT_NE(w, nullptr);
             w->getTextEditor("text")->setText("kept");
             w->exitModalState(1);
         },
         [] {
             char* out = nullptr;
             const long r = jdialog_showtext("Name", "", 0, &out);
             const std::string taken = r == 1 && out ? out : "(nothing)";
             if (out)
                 sysmem_freeptr(out);
             return taken;
         },
         "kept"},
        {"name and password",
         [](juce::Component& dialog) {
             auto* content = find<NameAndPasswordContentComponent>(dialog);
             ASSERT_NE(content, nullptr);
             content->getNameEditor().setText("kept", true);
             content->getPasswordEditor().setText("secret", true);
             content->buttonClicked(&content->getConnectButton());
         },
         [] {
             char name[64] = "", password[64] = "";
             return jdialog_getnameandpassword(name, password, sizeof name) == 1
                        ? std::string(name) + "/" + password
                        : std::string("(nothing)");
         },
         "kept/secret"},
    };
    for (const Case& c : cases) {
        windowtest::log().clear();
        const std::string closed = std::string("close ") + c.title;
        const auto isClosed = [&] {
            const auto& l = windowtest::log();
            return std::find(l.begin(), l.end(), closed) != l.end();
        };
        windowtest::Owner* o = windowtest::openWindow(c.title);
        ASSERT_NE(o->wind, nullptr);
        object_method(o->wind, gensym("vis"));
        QorTopLevelWindow* top = reinterpret_cast<t_jwind*>(o->wind)->window;
        ASSERT_TRUE(displaytest::pumpUntil([&] { return top->isShowing() && top->getPeer() != nullptr; })) << c.title;
        std::vector<std::string> order;
        answer([&](juce::Component& dialog) {
            c.confirm(dialog);
            // the dialog has its answer, its loop still runs: what the
            // toolkit does with the window manager's close request
            top->getPeer()->handleUserClosingWindow();
            order.push_back(isClosed() ? "closed before the answer was taken" : "close held");
        });
        const std::string taken = c.show();
        order.push_back("answer taken: " + taken);
        EXPECT_TRUE(displaytest::pumpUntil(isClosed)) << c.title << ": the held close never came";
        order.push_back("closed");
        EXPECT_EQ(order, (std::vector<std::string>{"close held", std::string("answer taken: ") + c.answer, "closed"}))
            << c.title;
        EXPECT_EQ(shown, 1) << c.title;
        shown = 0;
    }
}

}  // namespace
