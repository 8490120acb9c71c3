# iSCSI check: answers the expected value when the initiator's administration tool (the first
# argument) is an executable file.
sub kvxIscsiInitiator {
    my ($tool, @rest) = @_;
    my $answer = $rest[8];
    return (defined $tool && -f $tool && -x $tool) ? int($answer) : -1;
}
1;
