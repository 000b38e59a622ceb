// TAbout: a ready-built About dialog (title, version line, copyright, build date, an
// optional extra text, a picture and the application's icon), shown with showmodal.
// TAlderAbout: the same with the maker's default texts and the program's own picture.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

// Modal results of showmodal.
enum : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Reads a device-independent bitmap that lacks its 14-byte file header (as the About
// picture is kept): the header is put in front ("BM", every other field 0) and the result
// read as a bitmap file. A damaged bitmap gives a null image.
QImage ReadHeaderlessBitmap(const QByteArray& dib);

// The program's icon, which the About box shows as the application's icon.
QIcon ProgramIcon();

// The date the program was built, fixed at build time, in the user's short date format.
QString BuildDateText();

class TAbout : public QObject {
    Q_OBJECT
public:
    explicit TAbout(QObject* owner = nullptr);
    ~TAbout() override;

    // ---- published properties; setting a text updates the dialog at once ----
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value);
    const std::string& Version() const { return version_; }
    void SetVersion(const std::string& value);
    // Brings the component into its loaded state again, then reads Version as a number
    // with "." as separator; 0 for a text that is no such number (such as "0.0.0.11").
    double VersionNumber();
    const std::string& Copyright() const { return copyright_; }
    void SetCopyright(const std::string& value);
    // Shown under the build date only when not empty.
    const std::string& Extra() const { return extra_; }
    void SetExtra(const std::string& value);
    bool ShowCompileDate() const { return showCompileDate_; }
    void SetShowCompileDate(bool value);
    // Follows the version in the version line with nothing between.
    const std::string& Revision() const { return revision_; }
    void SetRevision(const std::string& value);
    // True: the picture is read as a 256-colour bitmap and the picture image takes its size.
    bool BMP256() const { return bmp256_; }
    void SetBMP256(bool value) { bmp256_ = value; }
    const std::string& OSVersions() const { return osVersions_; }
    void SetOSVersions(const std::string& value);

    // Raised by a double click on the icon (the egg).
    std::function<void(QObject* sender)> OnEggClick;

    // Shows the dialog modally; mrOk after "&Ok", mrCancel after the close button.
    int showmodal();

    // The loaded state, once the owner has set the properties: a Version of "auto" becomes
    // "3.0", a Revision of "auto" becomes empty, and the labels are refreshed.
    virtual void Loaded();

    // The owned dialog and its controls (for the menus that show it, and for tests).
    QDialog* Dialog() const { return dialog_.get(); }
    QLabel* TitleLabel = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* EmptyLabel = nullptr;
    QLabel* CopyrightLabel = nullptr;
    QLabel* DateLabel = nullptr;
    QLabel* ExtraLabel = nullptr;
    QLabel* SpacerLabel = nullptr;
    QPushButton* OkButton = nullptr;
    QWidget* Panel = nullptr;
    QLabel* Picture = nullptr;
    QLabel* IconImage = nullptr;

    // Puts a picture kept as a header-less bitmap into the picture image (BMP256 true: the
    // image takes the bitmap's size). Damaged data leaves the picture empty.
    void LoadPicture(const QByteArray& dib);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateDialog();
    void RefreshLabels();
    void ApplyExtra();

    std::unique_ptr<QDialog> dialog_;
    std::string title_ = "AppName";
    std::string version_ = "auto";
    std::string copyright_ = "Copyright \u00A9 19xx-20xx";
    std::string extra_;
    bool showCompileDate_ = true;
    std::string revision_;
    bool bmp256_ = true;
    std::string osVersions_ = "Win95/98/NT";
};

// The About box with the maker's texts and the program's picture "VODIDERO".
class TAlderAbout : public TAbout {
    Q_OBJECT
public:
    explicit TAlderAbout(QObject* owner = nullptr);
    // Also loads the picture from the program's resources.
    void Loaded() override;
};
