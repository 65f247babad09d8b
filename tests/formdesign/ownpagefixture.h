#pragma once

#include "wizardfixture.h"

#include <QByteArray>
#include <QString>

// The form's place as the source view shows it once placed: an HTML comment pair.
inline const QString kSourceMark = QStringLiteral("<!--StartVeviduvirevodo--><!--EndVeviduvirevodo-->");

// The own-page path: the shipped scripts installed, the own-page windows
// registered, the user's page ownpage.htm (Windows-1252, CR LF) copied with its
// pictures into a folder of its own.
class OwnPageTest : public WizardTest {
protected:
    void SetUp() override;

    // Account 3 Sales and the sample fields, Colour also offering "Café" and "Łuk".
    void loadOwnDesign();
    // The user's page and its pictures in <home>/site; returns the page's path.
    QString copyUserPage();
    // A Textbox field "Left over" from an earlier design.
    static void saveLeftOverField();
    static QByteArray readBytes(const QString &path);
    static void writeBytes(const QString &path, const QByteArray &bytes);
    static QByteArray fixtureBytes(const QString &name);
    // Where the form goes in ownpage.htm: the empty line after "Form below:".
    static int markedOffset(const QByteArray &page);
};
