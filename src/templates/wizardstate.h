#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace templates {

// The template wizard's values, shared by its three steps and kept in a saved
// template's values comment (the first 24 fields, in this order).
struct WizardState {
    QString bgimage;
    QString logo;
    QString imageURL;
    QString bghexa;
    QString fghexa;
    QString fname;
    QString fsize;
    QString fbold;
    QString fitalic;
    QString lmar;
    QString tmar;
    QString rmar;
    QString bmar;
    QString bgdec;
    QString fgdec;
    QString ftFontName;
    QString ftFontSize;
    QString ftBold;
    QString ftItalic;
    QString ftFontColorVal;
    QString ftFontColor;
    QString ftTblHt;
    QString ftTblBgColorVal;
    QString ftTblBgColor;
    QString footcolor_t;
    // The colour form of ftFontColor and ftTblBgColor: what the footer swatches show.
    std::optional<quint32> ftFontColorColour;
    std::optional<quint32> ftTblBgColorColour;

    static constexpr int listedCount = 24;
    // The listed field at position i (0..23).
    QString &listed(int i);
    const QString &listed(int i) const;
    QStringList listedValues() const;
    void clearListed();
    void discard(); // every field empty, as a freshly loaded holder

    bool operator==(const WizardState &) const = default;
};

// Picture paths named by the background step; the last step copies the pictures
// and clears them. Neither New Template nor Cancel touches them.
QString &wizard_bg_picture_path();
QString &wizard_logo_picture_path();

} // namespace templates
