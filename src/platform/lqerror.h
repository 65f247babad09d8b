#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// The one exception type of the program: carries what the error log needs.
class LqError : public std::runtime_error {
public:
    LqError(int number, const QString &description, const QString &source = {}, const QString &procedure = {},
            int engineCode = 0);

    int number() const { return m_number; }
    QString description() const { return m_description; }
    QString source() const { return m_source; }
    QString procedure() const { return m_procedure; }
    // The database engine's own result code (SQLite's extended code); 0 when the error
    // did not come from the engine.
    int engineCode() const { return m_engineCode; }

private:
    int m_number;
    QString m_description;
    QString m_source;
    QString m_procedure;
    int m_engineCode;
};

// Error numbers of our own stand-ins, negative like the engine's.
namespace errnum {
constexpr int Database = -2147217900;
constexpr int File = 75;
constexpr int Mail = -2147467259;
constexpr int Network = -2147012889;
constexpr int Invalid = 5;
} // namespace errnum

} // namespace platform
