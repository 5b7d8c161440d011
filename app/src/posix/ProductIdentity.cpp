// POSIX: the product's identity, compiled in from the version header the resource file uses.
#include "ProductIdentity.h"

#include "version.h"

ProductIdentity ProductIdentity::current()
{
    return {QV_PRODUCT_NAME, QV_PRODUCT_VERSION, QV_ORIGINAL_FILENAME, QV_FILE_DESCRIPTION, QV_COMPANY_NAME,
            QV_LEGAL_COPYRIGHT};
}
