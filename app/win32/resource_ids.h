/* Identifiers of the program's resources, shared by the resource scripts and the code. */
#ifndef QERITH_APP_WIN32_RESOURCE_IDS_H
#define QERITH_APP_WIN32_RESOURCE_IDS_H

/* The password dialog and its controls. */
#define IDD_PASSWORD 100
#define IDC_PASSWORD_PROMPT 1001
#define IDC_PASSWORD_FIELD 1002

/* The skin kit's module, carried as data. */
#define IDR_SKIN_KIT 300

#endif
