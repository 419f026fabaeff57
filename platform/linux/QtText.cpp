/*
 * Lower-cases UTF-8 text through QString, so letters beyond ASCII change too.
 */
#include "platform/Text.h"

#include "platform/linux/QtUtf8.h"

#include <QString>

namespace platform::text {

std::string lowercased(std::string_view utf8) {
    return qStringFromUtf8(utf8).toLower().toStdString();
}

} // namespace platform::text
