#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace core {

// A person is known by their address. These are the one way the program reads and
// compares the addresses of contacts, entry numbers, requests and the blocked list.

// The mailbox address a text names: "Ann Lee <ann@x.com>" and "<ann@x.com>" give
// "ann@x.com". A text that names no single mailbox (two addresses typed for one mail,
// a malformed value) is given back trimmed.
QString bare_address(const QString &text);

// What addresses are compared by: the bare address with Unicode case folding (the
// program has always compared addresses without regard to case) and its domain in its
// ASCII form, so "jorg@bücher.de" and "JORG@xn--bcher-kva.de" are one address.
QString address_key(const QString &text);
bool same_address(const QString &a, const QString &b);

// The blocked addresses (unsubscribe_tbl), as address keys.
class BlockedAddresses {
public:
    BlockedAddresses() = default;
    explicit BlockedAddresses(const QSqlDatabase &db);
    // Reads the table again; the keys are made anew only when its rows changed.
    void reload(const QSqlDatabase &db);
    bool contains(const QString &address) const;

    // A count that moves with every change of unsubscribe_tbl, whoever writes it (triggers
    // on the table keep it, for an earlier release's writes too): one who watches the list
    // reads it again only when the count moved. Made where missing (a restore leaves the
    // backup's triggers behind). False when it cannot be kept; throws LqError when the
    // database cannot be written.
    static bool ensureChangeCount(const QSqlDatabase &db);
    // Whether the count and all its triggers are there.
    static bool hasChangeCount(const QSqlDatabase &db);
    // Reads the count: one row, one column.
    static const QString &changeCountQuery();

private:
    QStringList m_rows;
    QSet<QString> m_keys;
};

} // namespace core
