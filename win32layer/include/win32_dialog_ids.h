/* The predefined dialog command ids, for C code and resource scripts
   alike. */
#ifndef WIN32LAYER_DIALOG_IDS_H
#define WIN32LAYER_DIALOG_IDS_H

#define IDOK 1
#define IDCANCEL 2

#endif
