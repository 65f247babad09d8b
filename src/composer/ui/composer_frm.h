#pragma once

#include <QColor>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace platform {
class HtmlEditor;
struct DisplayState;
} // namespace platform

namespace composer {

// Opens the single-mail address picker and returns its To text (nullopt: cancelled).
using AddressPicker = std::function<std::optional<QString>()>;
void set_address_picker(const AddressPicker &picker);

// The message composer: the second step of the mail wizard. The body is plain
// text or HTML (optionally on a template), with signature and unsubscribe text;
// OK writes the body and hands over to the mailing-list manager.
class composer_frm : public QWidget {
    Q_OBJECT
public:
    explicit composer_frm(QWidget *parent = nullptr);
    ~composer_frm() override;

    // Address layouts.
    QGroupBox *single_f;
    QPushButton *To_b;
    QLineEdit *mail_t;
    QLineEdit *subject_t;
    QGroupBox *openmlist_fr;
    QListWidget *to_l;
    // Modes and templates.
    QRadioButton *Plain_o;
    QRadioButton *html_o;
    QCheckBox *use_ch;
    QPushButton *Browse_b;
    QPushButton *qhelp_b;
    QPushButton *ftp_b;
    QPushButton *Locate_b;
    QPushButton *ok_b;
    QPushButton *cancel_b;
    QGroupBox *sign_fr;
    QComboBox *sign_c;
    QPushButton *Command4;
    QPushButton *unsub_b;
    QPlainTextEdit *body_t;
    QGroupBox *color_f;
    QLineEdit *bgcolor_t;
    QPushButton *bgcolor_b;
    QLineEdit *fgcolor_t;
    QPushButton *fgcolor_b;
    // The editing frame.
    QWidget *format_f;
    QComboBox *lstfontname_c;
    QComboBox *lstfontsize_c;
    QToolButton *bold_b, *italic_b, *uline_b, *tcolor_b, *numlist_b, *bullist_b, *outdent_b, *indent_b, *left_b,
        *center_b, *right_b;
    QToolButton *bold_im, *italic_im, *uline_im, *numlist_im, *bullist_im, *left_im, *center_im, *right_im;
    QPushButton *Menu_b;
    platform::HtmlEditor *DHTMLEdit1;

    // Whether anything is written in it: text, or a single mail's To or Subject.
    bool holdsWrittenMail();

    bool unsub_added = false;
    QString template_source;
    bool templateLoading() const { return m_templateLoading; }
    // The Format menu's captions (also written to the main window's menu).
    QStringList formatCaptions() const { return m_formatCaptions; }
    // What the last opening of the Format and Table menus found (also set on the
    // main window's items when it is there).
    QStringList checkedFormats() const { return m_checkedFormats; }
    QVector<bool> tableItemsEnabled() const { return m_tableEnabled; }

Q_SIGNALS:
    // The toolbar and font lists show the editor's latest display change.
    void toolbarUpdated();

public Q_SLOTS:
    void checkstat();
    void fill_signatures();
    // The picker's OK made title the default: the box shows it and it is chosen there.
    void choose_signature(const QString &title);
    void Updatefontcombos();
    // The main window's composer menu calls these by name.
    void findtext_composer_click();
    void borders_composer();
    void docdetails_composer();
    void composer_insert_picture();
    void composer_insert_anchor();
    void Format_click();
    void formatsub_click(int index);
    void table_click();
    void table_sub_click(int index);

    void Plain_o_Click();
    void html_o_Click();
    void use_ch_Click();
    void Browse_b_Click();
    void bgcolor_b_Click();
    void fgcolor_b_Click();
    void tcolor_b_Click();
    void Locate_b_Click();
    void unsub_b_Click();
    void sign_c_Click(int index);
    void ok_b_Click();
    void cancel_b_Click();
    void Command4_Click();
    void ftp_b_Click();
    void qhelp_b_Click();
    void To_b_Click();
    void Menu_b_Click();

    void DHTMLEdit1_DisplayChanged();
    void DHTMLEdit1_DocumentComplete();

protected:
    void showEvent(QShowEvent *e) override;

private:
    struct ToolEntry {
        QToolButton *button;
        int command;
    };
    void buildUi();
    QWidget *buildToolbar();
    QToolButton *toolSlot(QHBoxLayout *row, const QString &name, const QString &glyph, const QString &tip,
                          QToolButton **picture, const QString &pictureName);
    void runToolCommand(int command);
    void applyFontState(const platform::DisplayState &state);
    void recolour();
    QAction *mainMenuItem(const QString &name) const;
    bool singleMail() const;
    QString programFile(const QString &relative) const;

    QVector<ToolEntry> m_toolbar;
    QVector<int> m_tableCommands;
    QStringList m_formatCaptions;
    QStringList m_checkedFormats;
    QVector<bool> m_tableEnabled = QVector<bool>(9, false);
    bool m_editorReady = false;
    bool m_templateLoading = false;
    QColor m_dialogColour = Qt::black; // the shared colour dialog keeps its last colour
    bool m_showBorders = true;
    bool m_showDetails = false;
    bool m_keyboardTaken = false;
};

} // namespace composer
