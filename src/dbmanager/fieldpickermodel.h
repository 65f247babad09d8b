#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace dbmanager {

// The field picker's lists without widgets: an available list the host fills, a chosen
// list built from it by Add, Remove, Up and Down, and (position-keeping form) the
// 1-based available position of each chosen name.
class FieldPickerModel {
public:
    enum class Config {
        Full,            // arrows; Add with nothing selected says so
        PositionKeeping, // no arrows; keeps the position list
    };
    enum class Message { None, SelectAField, AlreadySelected, NothingToRemove };
    static QString messageText(Message message);

    explicit FieldPickerModel(Config config = Config::Full);

    Config config() const { return m_config; }

    // Filling by the host. Pre-filled chosen names are not checked and do not
    // evaluate the arrows.
    void setAvailable(const QStringList &names);
    void addAvailable(const QString &name);
    void setChosen(const QStringList &names, const QStringList &positions = {});
    // Entries that stand for something else (a column shown by a description) carry a
    // key; duplicates are told by it. Without keys an entry's key is its text.
    void setAvailable(const QStringList &names, const QStringList &keys);
    void addAvailable(const QString &name, const QString &key);
    void setChosen(const QStringList &names, const QStringList &positions, const QStringList &keys);
    const QStringList &availableKeys() const { return m_availableKeys; }
    const QStringList &chosenKeys() const { return m_chosenKeys; }
    // Add with entries but none selected says nothing (as the position-keeping form).
    void setQuietWithoutSelection(bool quiet) { m_quiet = quiet; }

    const QStringList &available() const { return m_available; }
    const QStringList &chosen() const { return m_chosen; }
    const QStringList &positions() const { return m_positions; }

    // Selections by row (0-based, kept in list order). The current chosen row is the
    // one Up and Down move (the one clicked last); -1 for none.
    void setAvailableSelection(const QList<int> &rows);
    void setChosenSelection(const QList<int> &rows, int current = -1);
    const QList<int> &availableSelection() const { return m_availableSel; }
    const QList<int> &chosenSelection() const { return m_chosenSel; }
    int currentChosen() const { return m_current; }

    bool arrowsEnabled() const { return m_arrows; }

    Message add();
    Message remove();
    void up();
    void down();
    void evaluateArrows();

private:
    void finish();
    static QList<int> validRows(const QList<int> &rows, qsizetype size);

    Config m_config;
    QStringList m_available;
    QStringList m_chosen;
    QStringList m_availableKeys;
    QStringList m_chosenKeys;
    bool m_quiet = false;
    QStringList m_positions;
    QList<int> m_availableSel;
    QList<int> m_chosenSel;
    int m_current = -1;
    bool m_arrows = false;
};

} // namespace dbmanager
