#pragma once

#include "scriptedprompts.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Every test gets its own program folder (with a fresh mailapp.mdb from the
// shipped schema), its own settings store and the scripted prompts.
class TestHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString home() const { return m_home.path(); }
    QString homeFile(const QString &relative) const;
    QSqlDatabase db() const; // core::db_conn()
    // Runs one statement with bound values; fails the test on an error.
    void sql(const QString &statement, const QVariantList &binds = {}) const;
    QVariant scalar(const QString &statement, const QVariantList &binds = {}) const;

    ScriptedPrompts prompts;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_config;
};

// The shipped database, made once per test program and copied for each test.
QString shippedDatabaseCopy(const QString &targetPath);
