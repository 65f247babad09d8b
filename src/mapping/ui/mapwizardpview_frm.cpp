/*
 * Builds the modal field preview of the map draft, one row per field with its number, name, value
 * and reference-code caption. The draft's map_preview_save_mode, read at construction, picks the
 * buttons: Open and OK in preview mode, where Open reopens the chosen field in the draft, or Save
 * and Cancel in save mode, where Save goes on to the save form. showPreview unloads any earlier
 * instance and runs a new one, so each opening fills from the draft as it then stands.
 */
#include "mapping/ui/mapwizardpview_frm.h"

#include "core/errorlog.h"
#include "core/prompts.h"
#include "core/ui/dialogkeys.h"
#include "core/ui/screens.h"
#include "mapping/mapdraft.h"
#include "mapping/mapsave.h"
#include "platform/ui/shownstartdelegate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mapping {

namespace {
const QString kName = QStringLiteral("MapWizardPView_frm");
}

MapWizardPView_frm::MapWizardPView_frm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(kName);
    setModal(true);
    // Every close unloads it: the next opening reads the field list afresh.
    setAttribute(Qt::WA_DeleteOnClose);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSizeF(8.25);
    setFont(f);

    mapAcount_lb = new QLabel(this);
    mapAcount_lb->setObjectName(QStringLiteral("mapAcount_lb"));
    mapAcount_lb->setTextFormat(Qt::PlainText);
    inbox_lv = new QTreeWidget(this);
    inbox_lv->setObjectName(QStringLiteral("inbox_lv"));
    // Mail values stay whole in the rows; the list shows their start.
    platform::showStartOfValues(inbox_lv);
    inbox_lv->setRootIsDecorated(false);
    inbox_lv->setSelectionMode(QAbstractItemView::SingleSelection);
    inbox_lv->setAllColumnsShowFocus(true);
    inbox_lv->setMinimumSize(420, 200);
    Open_b = new QPushButton(QStringLiteral("Open"), this);
    Open_b->setObjectName(QStringLiteral("Open_b"));
    ok_b = new QPushButton(QStringLiteral("OK"), this);
    ok_b->setObjectName(QStringLiteral("ok_b"));
    save_b = new QPushButton(QStringLiteral("Save"), this);
    save_b->setObjectName(QStringLiteral("save_b"));
    cancel_b = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_b->setObjectName(QStringLiteral("cancel_b"));

    auto *account = new QHBoxLayout;
    account->addWidget(new QLabel(QStringLiteral("Preview for map using account:"), this));
    account->addWidget(mapAcount_lb, 1);
    auto *right = new QVBoxLayout;
    right->addWidget(Open_b);
    right->addWidget(ok_b);
    right->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(save_b);
    bottom->addWidget(cancel_b);
    bottom->addStretch();
    auto *grid = new QGridLayout(this);
    grid->addLayout(account, 0, 0, 1, 2);
    grid->addWidget(inbox_lv, 1, 0);
    grid->addLayout(right, 1, 1);
    grid->addLayout(bottom, 2, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(Open_b, &QPushButton::clicked, this, &MapWizardPView_frm::openClicked);
    connect(ok_b, &QPushButton::clicked, this, &MapWizardPView_frm::okClicked);
    connect(save_b, &QPushButton::clicked, this, &MapWizardPView_frm::saveClicked);
    connect(cancel_b, &QPushButton::clicked, this, &MapWizardPView_frm::cancelClicked);
    const bool saving = map_draft().map_preview_save_mode;
    // In save mode Save and Cancel take the two key roles; otherwise OK takes both.
    core::set_dialog_keys(this, saving ? save_b : ok_b, saving ? cancel_b : ok_b);

    // The mode is fixed for the life of the dialog; a later change in the draft reaches only the
    // next one.
    const bool saveMode = map_draft().map_preview_save_mode;
    ok_b->setVisible(!saveMode);
    Open_b->setVisible(!saveMode);
    save_b->setVisible(saveMode);
    cancel_b->setVisible(saveMode);
    inbox_lv->setHeaderLabels({QStringLiteral("Field number"), QStringLiteral("Field name"),
                               QStringLiteral("Field Value"), QStringLiteral("Reference code")});
    try {
        fill();
    } catch (const std::exception &e) {
        // A failed fill is logged and the dialog still opens with the rows added so far.
        core::error_trap(e, QStringLiteral("mapwizardpview"), QStringLiteral("formload"));
    }
}

void MapWizardPView_frm::fill()
{
    // The field list holds the latest field at the top; inserting each at the top
    // here puts the earliest first.
    for (const MapField &field : map_draft().fields()) {
        auto *item = new QTreeWidgetItem(QStringList{field_number_of(field.position), field.fieldname, field.fieldValue,
                                                     reference_code_caption(field.referenceCode)});
        // For example, fields held as c, b, a end up listed a, b, c.
        inbox_lv->insertTopLevelItem(0, item);
    }
    // Open acts on the row picked by the user, the first row until then.
    if (inbox_lv->topLevelItemCount() > 0)
        inbox_lv->setCurrentItem(inbox_lv->topLevelItem(0));
    // Column widths are fitted once, after every row is in.
    for (int c = 0; c < inbox_lv->columnCount(); ++c)
        inbox_lv->resizeColumnToContents(c);
}

void MapWizardPView_frm::showPreview(const QString &caption, const QString &account)
{
    // Dropping any loaded instance first makes the load build a new one, which fills from the
    // current draft.
    core::Screens::unload(kName);
    auto *preview = core::Screens::load<MapWizardPView_frm>(kName);
    // A load that yields nothing shows no preview.
    if (!preview)
        return;
    preview->setWindowTitle(caption);
    preview->mapAcount_lb->setText(account);
    // exec blocks until the dialog is accepted or rejected; with WA_DeleteOnClose the dialog is
    // then deleted.
    preview->exec();
}

void MapWizardPView_frm::openClicked()
{
    try {
        if (inbox_lv->topLevelItemCount() == 0) {
            // With no rows the dialog stays open and only the prompt appears.
            core::msgbox(no_fields_text());
            return;
        }
        // Without a current row the first row is used, which fill also makes current.
        QTreeWidgetItem *row = inbox_lv->currentItem();
        if (!row)
            row = inbox_lv->topLevelItem(0);
        // The field is found by the name shown in column 1.
        map_draft().reopenField(row->text(1));
    } catch (const std::exception &e) {
        core::error_trap(e, QStringLiteral("mapwizarpvuew"), QStringLiteral("open b click"));
        return;
    }
    // The dialog closes as accepted only once the field was reopened; after an error it stays
    // open.
    accept();
}

void MapWizardPView_frm::okClicked()
{
    // OK and Cancel both reject, so exec's caller sees the same result from either.
    reject();
}

void MapWizardPView_frm::cancelClicked()
{
    reject();
}

void MapWizardPView_frm::saveClicked()
{
    if (inbox_lv->topLevelItemCount() == 0) {
        core::msgbox(no_fields_text());
        return;
    }
    // Accepting closes this modal dialog before the save form is shown.
    accept();
    core::Screens::show(QStringLiteral("mapwizardsave_frm"));
}

} // namespace mapping
