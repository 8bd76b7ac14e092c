/*
 * A UTF-8 copy of the message is kept so what() can return its pointer.
 */
#include "ftp/listing/ListingErrors.h"

EListingException::EListingException(const QString& message)
    : message_(message), utf8_(message.toUtf8()) {}

EListError::EListError(int index)
    : EListingException(QStringLiteral("List index out of bounds (%1)").arg(index)) {}
