# Base class of the cluster assistants: a body for every operation of the cluster interface, so
# that a flavour module only writes what its cluster software offers. An operation that no
# flavour defines prints a "NOT IMPLEMENTED" line and refuses with CRBL_ERROR_NOT_SUPPORTED.
package Crbl::ClusterAssistant;

use strict;
use Crbl::Assistant;
use Crbl::Errors;

our @ISA = qw(Crbl::Assistant);

# The out-value keys of each operation (hasCapability comes from Crbl::Assistant). A key
# written with a leading '@' is a list.
my %out_keys = (
    init                               => [],
    deinit                             => [],
    getLibraryVersion                  => [qw(majorminor buildstring)],
    getVersion                         => [qw(majorminor buildstring printablestring)],
    getType                            => [qw(type)],
    isVersionOkay                      => [qw(okp)],
    checkConfig                        => [],
    isClusteredHost                    => [qw(clusterp)],
    promptOnRestore                    => [qw(promptp)],
    isMaster                           => [qw(master)],
    getAllNodes                        => [qw(master @slaves)],
    isClusterAvailable                 => [qw(clusterAvailable)],
    executeOnNode                      => [qw(fd output)],
    executeOnMaster                    => [],
    isNameAvailableInCluster           => [qw(nameAvail)],
    setRemoteExecMethod                => [],
    checkFilespecOnMaster              => [qw(presentOnMaster)],
    checkLunsOnMaster                  => [qw(presentOnMaster)],
    remoteCopyFile                     => [],
    readConfigEntry                    => [qw(configEntry)],
    checkGabStatus                     => [],
    checkClusterStatus                 => [],
    checkCvmStatus                     => [],
    deleteTemporaryFiles               => [],
    getKelvaneConfigVariablesToCompare => [qw(@configVariables @configValues)],
);

sub new {
    my ($class) = @_;
    # No capability list: every capability query answers CRBL_ERROR_NOT_FOUND.
    return Crbl::SblCommon::new($class);
}

# _not_implemented(class label, method): the refusal of an operation that the class named in
# the message does not offer. Every out key is present, so that the numeric ones (fd) read 0
# at the bridge; texts, truths and lists are not read on failure.
sub _not_implemented {
    my ($label, $method) = @_;
    print STDERR "This function ${label}::$method NOT IMPLEMENTED!!!\n";
    my $rh = {RETVAL => CRBL_ERROR_NOT_SUPPORTED, error_string => ""};
    foreach my $key (@{$out_keys{$method} || []}) {
        if ($key =~ /^\@(.+)$/) {
            $rh->{$1} = [];
        } else {
            $rh->{$key} = 0;
        }
    }
    return $rh;
}

foreach my $method (keys %out_keys) {
    no strict 'refs';
    *{"Crbl::ClusterAssistant::$method"} = sub { _not_implemented("ClusterAssistant", $method) };
}

1;
