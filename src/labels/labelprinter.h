#pragma once

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QStringList>

class QPagedPaintDevice;
class QPdfWriter;
class QPainter;

namespace labels {

// A label file of the label printer: the label's paper and its named text objects.
class LabelFile {
public:
    struct TextObject {
        QString name;
        QRectF rect; // millimetres on the label as printed
        QFont font;
        qreal minimumPt = 5;
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
        QString text;
    };

    // The label file of a label type: named by the type text, no extension; the
    // program folder's copy, else the shipped one; the program-folder path when neither exists.
    static QString path_for(const QString &ltype);
    // LqError naming the file when it is missing or unusable.
    static LabelFile open(const QString &path);

    // The name of object n, counted from 1; "" when there is none.
    QString GetObjectNames(int n) const;
    // LqError when the label has no object of that name.
    void SetField(const QString &object, const QString &text);

    QPageLayout pageLayout() const; // the label's size in mm, oriented as printed
    // Draws the objects on the device's current page; true when some text was cut.
    bool draw(QPainter &painter) const;

    const QList<TextObject> &objects() const { return m_objects; }

private:
    QString m_path;
    QSizeF m_paper; // across the roll, along it
    QPageLayout::Orientation m_orientation = QPageLayout::Landscape;
    QList<TextObject> m_objects;
};

// Where label-printer pages go. The real one is the installed label printer; tests
// print to PDF, and a machine without a printer answers not installed.
class LabelPrinter {
public:
    virtual ~LabelPrinter() = default;
    virtual bool installed() const = 0;
    // Starts one print job of pages with this layout; nullptr when the user cancels.
    virtual QPagedPaintDevice *begin(const QPageLayout &layout) = 0;
    virtual void finish() = 0;

    static LabelPrinter &current();
    static void install(LabelPrinter *printer); // not owning; nullptr: none installed
};

// A label printer that writes its pages to a PDF file.
class PdfLabelPrinter : public LabelPrinter {
public:
    explicit PdfLabelPrinter(const QString &path);
    ~PdfLabelPrinter() override;
    bool installed() const override { return true; }
    QPagedPaintDevice *begin(const QPageLayout &layout) override;
    void finish() override;

private:
    QString m_path;
    QPdfWriter *m_writer = nullptr;
};

// The text a label's object receives: its eight lines joined by CR LF.
QString label_text(const QStringList &lines);

struct LabelPrintResult {
    bool cancelled = false;
    int printed = 0;
    QList<int> cutLabels;
    QStringList texts; // what each label's object received
};

// Prints every label, one page each, through the label file's first object.
LabelPrintResult print_labels(LabelPrinter &printer, const QString &labelFilePath, const QList<QStringList> &labels);

} // namespace labels
