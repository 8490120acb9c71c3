# Mixed into the Solaris flavours that also inherit Crbl::Assistant: the installed version of
# a Solaris package, read once per object.
package Crbl::SolarisSupport;

use strict;
use Crbl::Errors;

# _get_pkginfo(package): a result hash with printablestring (the whole VERSION value),
# majorminor (before its first comma) and buildstring (after it).
sub _get_pkginfo {
    my ($self, $package) = @_;
    return $self->{getvers} if defined $self->{getvers};
    # The name becomes part of a path and of a shell command: a package name is a plain word.
    unless (defined $package && $package =~ /^[A-Za-z0-9][A-Za-z0-9+._-]*$/) {
        return {RETVAL => CRBL_ERROR_BAD_PARAM,
                error_string => "Invalid package name for pkginfo"};
    }
    my $pkginfo = "/var/sadm/pkg/" . $package . "/pkginfo";
    if (-r $pkginfo && open(my $fh, '<', $pkginfo)) {
        local $/;
        $self->{version} = <$fh>;
        close($fh);
    } else {
        my $rh = $self->execute_and_cache("pkginfo -l " . $package);
        return $rh if $rh->{RETVAL} != CRBL_SUCCESS;
        $self->{getvers} = $rh;
        $self->{version} = $rh->{error_string};
    }
    my $text = defined $self->{version} ? $self->{version} : "";
    unless ($text =~ /^\s*VERSION(?::[ \t]*|=)(.*)$/m) {
        # No version to report: say so instead of handing out a hash without one.
        delete $self->{getvers};
        return {RETVAL => CRBL_ERROR_UNEXPECTED_FORMAT,
                error_string => "No VERSION in the package information of $package"};
    }
    my $rest = $1;
    my ($majorminor, $buildstring) = split(/,/, $rest, 2);
    my $rh = $self->{getvers} || {};
    $rh->{printablestring} = $rest;
    $rh->{majorminor} = defined $majorminor ? $majorminor : "";
    $rh->{buildstring} = defined $buildstring ? $buildstring : "";
    $rh->{error_string} = "";
    $rh->{RETVAL} = CRBL_SUCCESS;
    $self->{getvers} = $rh;
    return $rh;
}

1;
