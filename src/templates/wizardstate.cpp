/*
 * Gives index access to the 24 fields a template's values comment stores, through a table of
 * member pointers kept in the comment's order. The list of all values, the clearing and the full
 * reset are built on that table. The two picture paths are separate function-local statics shared
 * by every caller.
 */
#include "templates/wizardstate.h"

#include <array>

namespace templates {

namespace {

using Member = QString WizardState::*;
// Position 0 is bgimage and 23 is ftTblBgColor. footcolor_t and the two colour fields are not
// listed.
constexpr std::array<Member, WizardState::listedCount> listedMembers = {&WizardState::bgimage,
                                                                        &WizardState::logo,
                                                                        &WizardState::imageURL,
                                                                        &WizardState::bghexa,
                                                                        &WizardState::fghexa,
                                                                        &WizardState::fname,
                                                                        &WizardState::fsize,
                                                                        &WizardState::fbold,
                                                                        &WizardState::fitalic,
                                                                        &WizardState::lmar,
                                                                        &WizardState::tmar,
                                                                        &WizardState::rmar,
                                                                        &WizardState::bmar,
                                                                        &WizardState::bgdec,
                                                                        &WizardState::fgdec,
                                                                        &WizardState::ftFontName,
                                                                        &WizardState::ftFontSize,
                                                                        &WizardState::ftBold,
                                                                        &WizardState::ftItalic,
                                                                        &WizardState::ftFontColorVal,
                                                                        &WizardState::ftFontColor,
                                                                        &WizardState::ftTblHt,
                                                                        &WizardState::ftTblBgColorVal,
                                                                        &WizardState::ftTblBgColor};

} // namespace

QString &WizardState::listed(int i)
{
    // at() throws std::out_of_range outside 0..23; a negative i becomes a huge size_t and throws
    // the same way.
    return this->*listedMembers.at(static_cast<size_t>(i));
}

const QString &WizardState::listed(int i) const
{
    return this->*listedMembers.at(static_cast<size_t>(i));
}

QStringList WizardState::listedValues() const
{
    QStringList values;
    // Values come out in listed order, so listedValues()[5] is fname.
    for (int i = 0; i < listedCount; ++i)
        values << listed(i);
    return values;
}

void WizardState::clearListed()
{
    // Leaves footcolor_t, ftFontColorColour and ftTblBgColorColour as they were.
    for (int i = 0; i < listedCount; ++i)
        listed(i).clear();
}

// Unlike clearListed, this also empties footcolor_t and resets both colours to no value.
void WizardState::discard()
{
    *this = WizardState();
}

QString &wizard_bg_picture_path()
{
    // Made empty on the first call and shared for the rest of the run; callers change it through
    // the returned reference.
    static QString path;
    return path;
}

QString &wizard_logo_picture_path()
{
    static QString path;
    return path;
}

} // namespace templates
