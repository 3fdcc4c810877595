#include "fault_support.h"
