/*
 * Builds the About dialog and keeps it in step with its text properties. CreateDialog places every
 * control at a fixed 96-dpi position scaled by FormPixels. Each setter stores its value and then
 * calls RefreshLabels or ApplyExtra, so the dialog shows the change at once. Loaded resolves the
 * "auto" values; TAlderAbout's override also reads its picture resource through
 * ReadHeaderlessBitmap into the picture label. showmodal refreshes the labels, takes the icon from
 * the application's window icon, centres the dialog and maps the result of exec to mrOk or
 * mrCancel.
 */
#include "shell/about.h"

#include "util/formmetrics.h"
#include "util/numbers.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSvgRenderer>
#include <qdrawutil.h>

#ifndef ORVIK_BUILD_DATE
#error "ORVIK_BUILD_DATE (yyyy-mm-dd) is set by the build"
#endif

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Layout of the dialog, in pixels at 96 dpi.
constexpr int kClientWidth = 410;
constexpr int kColumnLeft = 172, kColumnWidth = 237;
constexpr int kTitleTop = 16, kTitleHeight = 23;
constexpr int kLineHeight = 13;
constexpr int kVersionTop = kTitleTop + kTitleHeight + 2;
constexpr int kEmptyTop = kVersionTop + kLineHeight + 2;
constexpr int kCopyrightTop = kEmptyTop + kLineHeight + 4;
constexpr int kDateTop = kCopyrightTop + kLineHeight + 2;
constexpr int kExtraTop = kDateTop + kLineHeight + 3;
constexpr int kExtraHeight = 3 * kLineHeight; // until it gets its text
constexpr int kSpacerTop = kExtraTop + kExtraHeight + 2;
constexpr int kOkLeft = 254, kOkTop = kSpacerTop + kLineHeight + 5;
constexpr int kOkWidth = 75, kOkHeight = 25;
constexpr int kPanelLeft = 10, kPanelWidth = 163, kPanelHeight = 234;
constexpr int kPictureLeft = 4, kPictureTop = 4, kPictureWidth = 153, kPictureHeight = 225;
constexpr int kIconLeft = 372, kIconTop = 9, kIconWidth = 41, kIconHeight = 37;
// The client area ends 10 pixels below the OK button, and is at least tall enough for the
// picture panel with a margin of 10 above and below it, so the picture is never cut off.
constexpr int kClientHeight = std::max(kOkTop + kOkHeight + 10, kPanelHeight + 2 * kPanelLeft);

// A panel with a lowered outer and a raised inner bevel, each one pixel wide.
class TBevelPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter canvas(this);
        // The outer bevel covers the whole rectangle and is drawn sunken; the inner one is inset
        // by one pixel and drawn raised.
        qDrawShadePanel(&canvas, rect(), palette(), true, 1);
        qDrawShadePanel(&canvas, rect().adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

QLabel* MakeLabel(QWidget* parent, int top, int height) {
    auto* label = new QLabel(parent);
    label->setGeometry(FormPixels(kColumnLeft), FormPixels(top), FormPixels(kColumnWidth),
                       FormPixels(height));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

} // namespace

QImage ReadHeaderlessBitmap(const QByteArray& dib) {
    // The image reader fills in what a cut-off bitmap lacks; a picture with its rows
    // missing is damaged, so an uncompressed bitmap must hold all the bytes it declares.
    const auto field = [&](int offset, int size) {
        // Reads a little-endian field from the highest byte down; the unsigned cast keeps bytes of
        // 128 or more from turning negative, so bytes 40 0 0 0 give 40.
        qint64 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value * 256 + static_cast<unsigned char>(dib[offset + i]);
        return value;
    };
    // The fixed part of the info header needs 40 bytes, and every field read below lies inside
    // them.
    if (dib.size() < 40 || field(0, 4) < 40)
        return {};
    const qint64 width = field(4, 4), bits = field(14, 2), compression = field(16, 4);
    qint64 height = field(8, 4);
    // The height is a signed 32-bit value read as unsigned; a top-down bitmap stores it negative,
    // so 0xFFFFFF10 becomes 240 rows.
    if (height >= 0x80000000LL)
        height = 0x100000000LL - height; // rows top-down
    // The palette length is the stored colour count, or 2^bits for 8 bits or fewer, such as 256
    // entries of 4 bytes for an 8-bit bitmap; deeper bitmaps without a count have no palette.
    const qint64 colours = field(32, 4) ? field(32, 4) : bits <= 8 ? (1LL << bits) : 0;
    constexpr qint64 kRgb = 0;
    if (compression == kRgb && width < 0x80000000LL && bits > 0 && bits <= 32) {
        // Rows are padded to whole 32-bit words: width 153 at 24 bits gives (3672+31)/32*4 = 460
        // bytes per row.
        const qint64 stride = (width * bits + 31) / 32 * 4;
        if (dib.size() < field(0, 4) + colours * 4 + stride * height)
            return {};
    }
    QByteArray file(14, '\0');
    file[0] = 'B';
    file[1] = 'M';
    file += dib;
    QImage image;
    if (!image.loadFromData(file, "BMP"))
        return {};
    return image;
}

QIcon ProgramIcon() {
    // Registers the "about" resources so that the ":/about/..." paths below resolve.
    Q_INIT_RESOURCE(about);
    // The drawing the desktop's icons are made from, drawn at the sizes a window and a
    // task bar ask for (and twice those for a screen at double scale).
    QSvgRenderer drawing(QStringLiteral(":/about/org.orvik.Orvik.svg"));
    QIcon icon;
    if (!drawing.isValid())
        return icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // render scales the whole drawing to the pixmap, and painting ends before the pixmap is
        // added to the icon, so each listed size becomes one finished pixmap.
        drawing.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString BuildDateText() {
    const QDate date = QDate::fromString(QStringLiteral(ORVIK_BUILD_DATE), Qt::ISODate);
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

TAbout::TAbout(QObject* owner) : QObject(owner) {
    // The dialog has to exist first: RefreshLabels and ApplyExtra write into its labels.
    CreateDialog();
    RefreshLabels();
    ApplyExtra();
}

TAbout::~TAbout() = default;

void TAbout::CreateDialog() {
    // The dialog has no parent widget; the unique_ptr deletes it together with this object, and
    // the dialog deletes its child controls.
    dialog_ = std::make_unique<QDialog>();
    QDialog* form = dialog_.get();
    form->setObjectName("AboutBox");
    form->setWindowTitle("About");
    form->setFont(FormFont());
    form->setFixedSize(FormPixels(kClientWidth), FormPixels(kClientHeight));
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);

    TitleLabel = MakeLabel(form, kTitleTop, kTitleHeight);
    QFont titleFont = FormFont(); // the platform's sans-serif, as for the dialog
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    TitleLabel->setFont(titleFont);
    TitleLabel->setForegroundRole(QPalette::WindowText);
    TitleLabel->setWordWrap(false);
    VersionLabel = MakeLabel(form, kVersionTop, kLineHeight);
    EmptyLabel = MakeLabel(form, kEmptyTop, kLineHeight);
    EmptyLabel->hide();
    CopyrightLabel = MakeLabel(form, kCopyrightTop, kLineHeight);
    DateLabel = MakeLabel(form, kDateTop, kLineHeight);
    DateLabel->setWordWrap(true);
    DateLabel->setText("Compiled " + BuildDateText());
    // The date label grows to the height its wrapped text needs at the column width.
    DateLabel->resize(DateLabel->width(), DateLabel->heightForWidth(DateLabel->width()));
    ExtraLabel = MakeLabel(form, kExtraTop, kExtraHeight);
    ExtraLabel->setWordWrap(true);
    SpacerLabel = MakeLabel(form, kSpacerTop, kLineHeight);

    OkButton = new QPushButton("&Ok", form);
    OkButton->setGeometry(FormPixels(kOkLeft), FormPixels(kOkTop), FormPixels(kOkWidth),
                          FormPixels(kOkHeight));
    OkButton->setDefault(true);
    QObject::connect(OkButton, &QPushButton::clicked, form, &QDialog::accept);

    Panel = new TBevelPanel(form);
    // The panel is centred vertically: with the numbers above, (254-234)/2 = 10.
    Panel->setGeometry(FormPixels(kPanelLeft), FormPixels((kClientHeight - kPanelHeight) / 2),
                       FormPixels(kPanelWidth), FormPixels(kPanelHeight));
    Picture = new QLabel(Panel);
    Picture->setGeometry(FormPixels(kPictureLeft), FormPixels(kPictureTop),
                         FormPixels(kPictureWidth), FormPixels(kPictureHeight));
    Picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Picture->setAttribute(Qt::WA_TranslucentBackground); // transparent

    IconImage = new QLabel(form);
    IconImage->setGeometry(FormPixels(kIconLeft), FormPixels(kIconTop), FormPixels(kIconWidth),
                           FormPixels(kIconHeight));
    IconImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Sends the icon's events to eventFilter, where a double click raises OnEggClick.
    IconImage->installEventFilter(this);
}

void TAbout::RefreshLabels() {
    TitleLabel->setText(Q(title_));
    // With the defaults after Loaded, and no revision, this reads "Version 3.0 for Win95/98/NT".
    VersionLabel->setText(Q("Version " + version_ + revision_ + " for " + osVersions_));
    CopyrightLabel->setText(Q(copyright_));
    DateLabel->setVisible(showCompileDate_);
}

void TAbout::ApplyExtra() {
    ExtraLabel->setText(Q(extra_));
    // A non-empty extra text takes the title's width and the height its wrapped text needs; an
    // empty one keeps the three-line height and is hidden.
    ExtraLabel->resize(TitleLabel->width(), extra_.empty()
                                                ? FormPixels(kExtraHeight)
                                                : ExtraLabel->heightForWidth(TitleLabel->width()));
    ExtraLabel->setVisible(!extra_.empty());
}

void TAbout::SetTitle(const std::string& value) {
    title_ = value;
    RefreshLabels();
}

void TAbout::SetVersion(const std::string& value) {
    version_ = value;
    RefreshLabels();
}

void TAbout::SetCopyright(const std::string& value) {
    copyright_ = value;
    RefreshLabels();
}

void TAbout::SetExtra(const std::string& value) {
    extra_ = value;
    ApplyExtra();
}

void TAbout::SetShowCompileDate(bool value) {
    showCompileDate_ = value;
    RefreshLabels();
}

void TAbout::SetRevision(const std::string& value) {
    revision_ = value;
    RefreshLabels();
}

void TAbout::SetOSVersions(const std::string& value) {
    osVersions_ = value;
    RefreshLabels();
}

double TAbout::VersionNumber() {
    // Loaded runs first, so a Version of "auto" is read as 3.0. A text that StrToFloatDot cannot
    // convert makes it throw, and that gives 0.
    Loaded();
    try {
        return static_cast<double>(StrToFloatDot(version_));
    } catch (const std::exception&) {
        return 0;
    }
}

void TAbout::Loaded() {
    // After the first call Version and Revision are no longer "auto", so calling Loaded again only
    // refreshes the labels.
    if (version_ == "auto")
        version_ = "3.0";
    if (revision_ == "auto")
        revision_.clear();
    RefreshLabels();
}

void TAbout::LoadPicture(const QByteArray& dib) {
    const QImage image = ReadHeaderlessBitmap(dib);
    if (image.isNull()) {
        Picture->clear();
        return;
    }
    // Colour tables need no realizing on this platform's true-colour displays: the
    // picture is converted to the display's form here, with its own colours.
    Picture->setPixmap(QPixmap::fromImage(image));
    if (bmp256_)
        Picture->resize(image.width(), image.height());
}

int TAbout::showmodal() {
    RefreshLabels();
    // The icon is read again each time the dialog is shown, so a window icon set later is picked
    // up.
    IconImage->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    ApplyExtra();
    CentreOnScreen(dialog_.get());
    // The close button rejects the dialog, which gives mrCancel.
    return dialog_->exec() == QDialog::Accepted ? mrOk : mrCancel;
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    // The base filter is still called, and it lets the event pass on, so the double click is not
    // consumed.
    if (watched == IconImage && event->type() == QEvent::MouseButtonDblClick && OnEggClick)
        OnEggClick(this);
    return QObject::eventFilter(watched, event);
}

// ---- TAlderAbout ----

TAlderAbout::TAlderAbout(QObject* owner) : TAbout(owner) {
    SetCopyright("Copyright \u00A9 19xx-20xx HarkonData");
}

void TAlderAbout::Loaded() {
    TAbout::Loaded();
    Q_INIT_RESOURCE(about);
    QFile resource(":/about/VODIDERO");
    // If the resource cannot be opened, the empty data is shorter than 40 bytes, so the picture is
    // cleared.
    LoadPicture(resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray());
}
