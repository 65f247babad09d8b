#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;

namespace templates {

// "Select Template": reopens a saved template in the wizard.
class template_Frm : public QWidget {
    Q_OBJECT
public:
    explicit template_Frm(QWidget *parent = nullptr);
    static QString formName() { return QStringLiteral("template_Frm"); }

    QLabel *Label1 = nullptr;
    QComboBox *files_c = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *cancel = nullptr;

public Q_SLOTS:
    void Command1_Click();
    void cancel_Click();

private:
    QString m_folder;
};

} // namespace templates
