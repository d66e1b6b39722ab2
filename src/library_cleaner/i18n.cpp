#include "i18n.h"
