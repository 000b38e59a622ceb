// TProgId: the program's identity (product name, version, company, copyright), which the
// new-version check reads: the product name names its registry key, the version is
// compared with the version server's.
#pragma once

#include <QObject>
#include <string>

class TProgId : public QObject {
    Q_OBJECT
public:
    explicit TProgId(QObject* owner = nullptr);

    const std::string& ProductName() const { return productName_; }
    void SetProductName(const std::string& value) { productName_ = value; }
    bool AutoVersion() const { return autoVersion_; }
    void SetAutoVersion(bool value) { autoVersion_ = value; }
    // "3.0" while AutoVersion is true, the stored text otherwise; writing always stores.
    std::string Version() const;
    void SetVersion(const std::string& value) { version_ = value; }
    const std::string& Company() const { return company_; }
    void SetCompany(const std::string& value) { company_ = value; }
    const std::string& Copyright() const { return copyright_; }
    void SetCopyright(const std::string& value) { copyright_ = value; }

private:
    std::string productName_;
    bool autoVersion_ = false;
    std::string version_;
    std::string company_;
    std::string copyright_;
};
