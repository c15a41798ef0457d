/*
 * Opens a MergeForm on a given queue and finds its controls by object name. SetUp empties the
 * message box record and the stored settings, so a test meets no defaults saved by an earlier one.
 * open() must come before control(), which searches the form that open() keeps.
 */
#pragma once
// Opening the real merge dialog offscreen and reaching its controls by name.

#include "merge_form.h"
#include "message_box.h"
#include "rux/application.h"
#include "support/temp_tree.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

namespace rux::test {

class MergeFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox::clear();
        QSettings store(QSettings::IniFormat, QSettings::UserScope, application_title,
                        application_title);
        store.clear();
        store.sync();
    }
    void TearDown() override { MessageBox::clear(); }

    MergeForm& open(const Queue& queue) {
        // The new form is built before the old one is destroyed; references from an earlier open()
        // end here.
        form_ = std::make_unique<MergeForm>(nullptr, queue);
        form_->show();
        return *form_;
    }
    template <typename Control> Control* control(const char* name) const {
        auto* found = form_->findChild<Control*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QString settings_file() {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, application_title,
                         application_title)
            .fileName();
    }

    TempTree tree;
    std::unique_ptr<MergeForm> form_;
};

} // namespace rux::test
