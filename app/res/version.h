// The product's identity, shared by the version resource of Quorvex.exe and the Linux build,
// which has no resources and compiles these in.
#pragma once

#define QV_VERSION_NUMBERS      1,0,0,0
#define QV_PRODUCT_VERSION      "1.0.0.0"
#define QV_PRODUCT_NAME         "Quorvan Helper"
#define QV_FILE_DESCRIPTION     "Quorvan Helper"
#define QV_ORIGINAL_FILENAME    "Quorvex.exe"
#define QV_COMPANY_NAME         "Quorvan Project"
#define QV_LEGAL_COPYRIGHT      "Copyright (C) 2026 Quorvan Project"
