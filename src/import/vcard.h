#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace import {

// The contact properties offered by the contacts path, in their order.
const QStringList &contact_properties();

// One contact: property name (of contact_properties) → value; missing ones are empty.
using Contact = QHash<QString, QString>;

struct ContactsRead {
    QList<Contact> contacts;
    int groups = 0;          // group cards, skipped
    int cutCards = 0;        // cards without their END:VCARD, kept as far as they were read
    QStringList cutFiles;    // the files holding them
    QStringList cutContacts; // who those cards are, as contact_name gives them
};

// A contact as the user knows it: first and last name, else the e-mail address.
QString contact_name(const Contact &contact);

// The cards of one file (vCard 2.1, 3.0 and 4.0), in file order.
ContactsRead parse_vcards(const QByteArray &bytes);
// Every *.vcf below folder, in path order, then card order. Throws LqError when the
// folder does not exist or a file cannot be read.
ContactsRead read_contacts_folder(const QString &folder);
// "The file a.vcf holds a card without its end (Ann Lee): ..." naming the files and the
// contacts; "" when none.
QString cut_cards_message(const QStringList &files, const QStringList &contacts);

} // namespace import
