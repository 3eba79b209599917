#include "fileserver.h"
