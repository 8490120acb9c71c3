# Operations on all nodes of a cluster, for the OS flavour's shared-storage branches. This host
# product has no way to reach other cluster nodes, so every function refuses: the callers get a
# result they already handle as a failure, and nothing runs on any node, not even this one.
#
# The callers pass the assistant object first (Crbl::RemoteExecutionAssistant::f($self, ...));
# the arguments are not looked at, so the method form (Crbl::RemoteExecutionAssistant->f(...))
# and calls with missing or odd arguments answer the same.
package Crbl::RemoteExecutionAssistant;

use strict;
use Crbl::Errors;

my $Unavailable = "Remote execution on cluster nodes is not available on this host";

sub _refused {
    return {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => $Unavailable};
}

# checkUniformityOnNodes(assistant, command, node list, pattern): callers take a true answer to
# mean that the nodes differ and stop with their own "not same across cluster" status. The
# refusal is a hash reference, which is true: uniformity that cannot be checked is never
# reported as uniformity.
sub checkUniformityOnNodes { return _refused() }

# remoteExecCommand(assistant, command, node, flag, user): a result hash as execute gives.
sub remoteExecCommand { return _refused() }

# remoteEditFile(assistant, path, node list, text, mode): not CRBL_SUCCESS, so no caller takes
# the file as edited on the nodes.
sub remoteEditFile { return _refused() }

1;
