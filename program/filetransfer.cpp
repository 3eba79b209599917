#include "filetransfer.h"
