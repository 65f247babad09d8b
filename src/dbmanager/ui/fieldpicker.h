#pragma once

#include "dbmanager/fieldpickermodel.h"

#include <QWidget>

class QPushButton;
class QTreeWidget;

namespace dbmanager {

// The field picker: available list, "Add »" and "« Remove", chosen list and (full form)
// up and down arrows. Hosts name the controls as their forms do and give the labels
// the error trap records for Add and Remove.
class FieldPicker : public QWidget {
    Q_OBJECT
public:
    struct Names {
        QString available = QStringLiteral("sourcetbl_l");
        QString chosen = QStringLiteral("destination_l");
        QString add = QStringLiteral("add_b");
        QString remove = QStringLiteral("Remove_b");
        QString up = QStringLiteral("UP");
        QString down = QStringLiteral("down");
        QString availableHeader = QStringLiteral("Source Fields");
        QString chosenHeader = QStringLiteral("Source Fields");
    };
    struct TrapLabels {
        QString addSource, addProcedure, removeSource, removeProcedure;
    };

    FieldPicker(const Names &names, FieldPickerModel::Config config, bool multiSelect, QWidget *parent = nullptr);

    FieldPickerModel &model() { return m_model; }
    void setTrapLabels(const TrapLabels &labels) { m_labels = labels; }

    // Host filling and reading.
    void setAvailable(const QStringList &names);
    void addAvailable(const QString &name);
    void setChosen(const QStringList &names, const QStringList &positions = {});
    void setAvailable(const QStringList &names, const QStringList &keys);
    void addAvailable(const QString &name, const QString &key);
    QStringList chosen() const { return m_model.chosen(); }
    QStringList chosenKeys() const { return m_model.chosenKeys(); }
    QStringList positions() const { return m_model.positions(); }

    QTreeWidget *availableList() const { return m_available; }
    QTreeWidget *chosenList() const { return m_chosen; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }

public Q_SLOTS:
    void add();
    void remove();
    void up();
    void down();
    void evaluateArrows(); // a click on the chosen list, or its receiving the focus

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void takeSelection();

    FieldPickerModel m_model;
    TrapLabels m_labels;
    QTreeWidget *m_available = nullptr;
    QTreeWidget *m_chosen = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    bool m_syncing = false;
};

} // namespace dbmanager
