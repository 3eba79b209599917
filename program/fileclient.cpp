#include "fileclient.h"
