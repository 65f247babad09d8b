#pragma once

#include <QString>

namespace sending {

// The markers a composed body carries.
inline const QString kFirstLineTag = QStringLiteral("&lt;FIRST_LINE_GOES_HERE.DO_NOT_EDIT_THIS&gt;");
inline const QString kFirstLineMarker = QStringLiteral("<!--firstline-->");
inline const QString kUnsubPlaceholder = QStringLiteral("keyword entry no:");

// prefix, " ", value, " ", suffix: the two blanks are always there.
QString merged_piece(const QString &prefix, const QString &value, const QString &suffix);

// A value fit for a header: CR, LF and other control characters become blanks.
QString header_text(const QString &value);

// Plain text as HTML text: & < > " escaped, then CR becomes "<br>".
QString html_text(const QString &value);

// Every placeholder (any case) replaced by the token.
QString put_token(const QString &body, const QString &token);

// The HTML body of a recipient: the first line (already HTML) at every first-line
// marker when the generator is on, the token (already HTML) at every placeholder.
QString merge_html_body(const QString &html, bool firstLineOn, const QString &firstLineHtml, const QString &tokenHtml);

// A plain list mail: the first line, CR LF, the trimmed body with its token.
QString merge_plain_list_body(const QString &plainBody, const QString &firstLine, const QString &token);

// mailhtml/temp003.htm: the merged body NewMail previews.
QString preview_body_path();

// The strict address check of the sender: one address, nothing else.
bool strict_address(const QString &address);

} // namespace sending
