// RejectCertificateHandler is declared with its base class.
#pragma once

#include "Tovra/InvalidCertificateHandler.h"
