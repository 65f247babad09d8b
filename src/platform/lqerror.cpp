/*
 * Builds an LqError and keeps each of its fields for the accessors.
 */
#include "platform/lqerror.h"

namespace platform {

// what() returns the description as UTF-8, converted once here by toStdString.
LqError::LqError(int number, const QString &description, const QString &source, const QString &procedure,
                 int engineCode)
    : std::runtime_error(description.toStdString()), m_number(number), m_description(description), m_source(source),
      m_procedure(procedure), m_engineCode(engineCode)
{
}

} // namespace platform
