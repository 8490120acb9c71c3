# Helpers of the minimal coverage hook (none are needed).
package Devel::Coverage::Utils;
use strict;
1;
