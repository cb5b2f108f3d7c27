#include "sysapps/widgets/square_button_toggle_widget.h"
