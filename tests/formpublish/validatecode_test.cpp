/*
 * Checks the page's own field validation by running the shipped script under Node.js through a
 * harness, one single-field form per case. Each case goes in as an array holding one [name, label,
 * value] triple, all of them passed as one compact JSON argument. The harness prints one JSON line
 * per case, in order, with the alert shown, the submit result and the focused field, and each line
 * is checked against its case.
 */
#include "support/testhome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The page's own check, run by a JavaScript engine (the shipped script as it stands).
class ValidateCodeTest : public TestHome {};

TEST_F(ValidateCodeTest, BtnClickChecksEachCodeWithItsAlert)
{
    // Without a node executable on the PATH the test is skipped rather than failed.
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        GTEST_SKIP() << "no JavaScript engine (nodejs) installed";
    // name is the field name the script sees and label the text it uses in alerts; alert is the
    // exact text the harness must report.
    struct Case {
        const char *name;
        const char *label;
        const char *value;
        const char *alert; // "" when the form may be sent
    } cases[] = {
        {"text1_RO", "First Name", "", "Please fill in First Name."},
        {"text1_RO", "First Name", "   ", "Please fill in First Name."},
        {"text1_RO", "First Name", "Ann", ""},
        {"text1_OO", "Note", "", ""},
        {"text1_RN", "Telephone", "+44 (0)20 7946-0958", ""},
        {"text1_RN", "Telephone", "call me", "Please enter a valid number in Telephone."},
        {"text1_NN", "Telephone", "", ""},
        {"text1_RE", "E-mail", "ann@example.org", ""},
        {"text1_EE", "E-mail", "ann@example", "Please enter a valid e-mail address in E-mail."},
        {"text1_RE", "E-mail", "a@b.org, c@d.org", "Please enter a valid e-mail address in E-mail."},
        {"text1_RE", "E-mail", "", "Please fill in E-mail."},
        {"text1_RD", "Date", "5/30/2002", ""},
        {"text1_RD", "Date", "30/5/2002", ""},
        {"text1_RD", "Date", "2002-05-30", ""},
        {"text1_RD", "Date", "31/31/2002", "Please enter a valid date in Date."},
        {"text1_DD", "Date", "2002-02-30", "Please enter a valid date in Date."},
        {"text1_RZ", "Budget", "1,250.50", ""},
        {"text1_RZ", "Budget", "$300", ""},
        {"text1_ZZ", "Budget", "lots", "Please enter a valid amount in Budget."},
        {"textarea2_RO", "Enquiry", "", "Please fill in Enquiry."},
        {"textarea2_OO", "Enquiry", "Line one\nLine two", ""},
    };
    // Each element appended is itself an array of one field, so every case is checked as a form of
    // its own.
    QJsonArray all;
    for (const Case &c : cases)
        all.append(
            QJsonArray{QJsonArray{QString::fromUtf8(c.name), QString::fromUtf8(c.label), QString::fromUtf8(c.value)}});
    QProcess run;
    // The harness gets three arguments: the validation script read from the test home, and all
    // cases as JSON.
    run.start(node, {QStringLiteral(LQ_FIXTURES_DIR "/formpublish/btnclick_harness.js"),
                     homeFile(QStringLiteral("scripts/validatecode.txt")),
                     QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))});
    // The wait is capped at 30 s, and a nonzero exit prints the harness's stderr.
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    // Trimming drops the final newline, so the split yields exactly one line per case and no empty
    // tail.
    const QList<QByteArray> lines = run.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const QJsonObject r = QJsonDocument::fromJson(lines.at(int(i))).object();
        // A case is refused when it expects an alert: for "call me" in text1_RN, the result must
        // be false and the focus must be on "text1_RN".
        const bool refused = *c.alert != '\0';
        EXPECT_EQ(r.value(QStringLiteral("alert")).toString(), QString::fromUtf8(c.alert)) << c.name << " " << c.value;
        EXPECT_EQ(r.value(QStringLiteral("result")).toBool(), !refused) << c.name << " " << c.value;
        // Focus is expected only on a refused field; accepted cases expect an empty string.
        EXPECT_EQ(r.value(QStringLiteral("focused")).toString(), refused ? QString::fromUtf8(c.name) : QString())
            << c.name << " " << c.value;
    }
}

} // namespace
