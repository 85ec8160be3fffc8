// The standard dialogs on a real display (run under xvfb-run), each answered
// by the test through the dialog responder once it is on screen and modal:
// the text prompt typed into and confirmed or cancelled, the name-and-password
// dialog confirmed with Return in the password field, and the modal editor
// over a box of a patcher view.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "jpatcherlib/view/BoxComponent.h"
#include "jpatcherlib/view/PatcherComponent.h"
#include "jpatcherlib/view/patcherview.h"
#include "jpatcherlib/windows/ModalEditorWindow.h"
#include "jpatcherlib/windows/NameAndPasswordContentComponent.h"
#include "jpatcherlib/windows/jdialog.h"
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

}  // namespace
