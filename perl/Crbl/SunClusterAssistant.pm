# The sun flavour of the cluster assistant: it recognises a host running the Solaris cluster
# software and reports it as a cluster node, but offers none of the cluster services. Shared
# operations are refused through the capability list, and the master-node, remote-execution,
# name and health operations answer CRBL_ERROR_NOT_SUPPORTED.
package Crbl::SunClusterAssistant;

use strict;
use Crbl::ClusterAssistant;
use Crbl::Errors;

our @ISA = qw(Crbl::ClusterAssistant);

# The package of the cluster software.
my $ClusterPackage = "SUNWscr";

sub new {
    my ($class) = @_;
    my $self = Crbl::SblCommon::new($class);
    # Listed with 0: the query succeeds and answers false, so shared operations are refused.
    $self->{capability_list} = {$sblapi::eClusterCanDoSharedOperation => 0};
    return $self;
}

sub _success {
    my (%out) = @_;
    return {RETVAL => CRBL_SUCCESS, error_string => "", %out};
}

sub init { return _success() }

sub deinit { return _success() }

sub getLibraryVersion { return _success(majorminor => "1.0", buildstring => "") }

sub getVersion {
    return _success(majorminor => "1.0", buildstring => "", printablestring => "");
}

sub getType { return _success(type => "SUNCLUSTER") }

sub isVersionOkay { return _success(okp => 1) }

# A host on which the flavour is registered is a cluster node.
sub isClusteredHost { return _success(clusterp => 1) }

# A restore may make the cluster fail over: the user is asked first.
sub promptOnRestore { return _success(promptp => 1) }

# checkConfig: registered only where the package of the cluster software is installed. A
# failing query comes back as it is (901 and the output of pkginfo).
sub checkConfig {
    my ($self) = @_;
    my $rh = $self->execute("pkginfo " . $ClusterPackage);
    return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
    my $output = defined $rh->{error_string} ? $rh->{error_string} : "";
    my $found = index($output, "ERROR") < 0 && index($output, $ClusterPackage) >= 0;
    return {RETVAL => $found ? CRBL_SUCCESS : CRBL_ERROR_NOT_FOUND, error_string => ""};
}

# The cluster services this flavour refuses in its own name; the remaining operations
# (executeOnNode, remote copy, configuration and health checks) keep the base refusal.
foreach my $method (qw(isClusterAvailable checkLunsOnMaster executeOnMaster isMaster getAllNodes
                       checkFilespecOnMaster setRemoteExecMethod isNameAvailableInCluster
                       deleteTemporaryFiles)) {
    no strict 'refs';
    *{"Crbl::SunClusterAssistant::$method"} =
        sub { Crbl::ClusterAssistant::_not_implemented("SunClusterAssistant", $method) };
}

1;
