#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLineEdit;
class QWebEngineView;
class QWidget;

namespace templates {

// A colour swatch: a framed label that shows one colour.
QLabel *make_swatch(const QString &name, QWidget *parent);
void set_swatch(QLabel *swatch, const QColor &colour);
QColor swatch_colour(const QLabel *swatch);

// The wizard's steps: a starting size that grows with the window, help context 4
// on F1.
void prepare_step(QWidget *step, int widthTwips, int heightTwips);

// A read-only view of local pages: no page scripts, nothing fetched from the
// network (a picture named by a web address shows as missing).
QWebEngineView *make_preview_view(const QString &name, QWidget *parent);
void show_preview(QWebEngineView *view, const QString &path);

// The refusal of a value the values comment cannot hold: message, focus to the box.
bool refuse_unstorable(QLineEdit *box);

} // namespace templates
