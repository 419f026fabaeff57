#include "platform/Text.h"

#include <QString>

namespace platform::text {

std::string lowercased(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toLower().toStdString();
}

} // namespace platform::text
