# Preferences of the minimal coverage hook (none).
package Devel::Coverage::prefs;
use strict;
1;
