#!/usr/bin/perl
# Gives every entry of a zip the user and group 0, in place: the zip that cpack writes records
# the builder's user and group numbers (the Unix extra field, 0x7875), so two builders' zips would
# differ in them. Only those numbers change; the rest of the zip, its checksums included, stays.
#   perl zip_owner.pl FILE.zip
use strict;
use warnings;

my $path = shift or die "usage: zip_owner.pl FILE.zip\n";
open(my $file, '+<:raw', $path) or die "$path: $!\n";
my $zip = do { local $/; <$file> };

# The user and group of each Unix extra field in the LENGTH bytes of extra fields at AT.
sub clear_owner {
  my ($at, $length) = @_;
  my $end = $at + $length;
  while ($at + 4 <= $end) {
    my ($id, $size) = unpack('v v', substr($zip, $at, 4));
    if ($id == 0x7875 && $size >= 1) {
      my $field = $at + 5;    # after the header and the version byte
      for (1 .. 2) {
        my $width = ord(substr($zip, $field, 1));
        substr($zip, $field + 1, $width) = "\0" x $width;
        $field += 1 + $width;
      }
    }
    $at += 4 + $size;
  }
}

my $directory_end = rindex($zip, "PK\x05\x06");
die "$path: no end of central directory\n" if $directory_end < 0;
my ($entries, undef, $entry) = unpack('x10 v V V', substr($zip, $directory_end, 22));
for (1 .. $entries) {
  die "$path: a central directory entry is broken\n" if substr($zip, $entry, 4) ne "PK\x01\x02";
  my ($name, $extra, $comment, $local) = unpack('x28 v v v x8 V', substr($zip, $entry, 46));
  clear_owner($entry + 46 + $name, $extra);
  die "$path: a local header is broken\n" if substr($zip, $local, 4) ne "PK\x03\x04";
  my ($local_name, $local_extra) = unpack('x26 v v', substr($zip, $local, 30));
  clear_owner($local + 30 + $local_name, $local_extra);
  $entry += 46 + $name + $extra + $comment;
}
seek($file, 0, 0) or die "$path: $!\n";
print $file $zip or die "$path: $!\n";
close($file) or die "$path: $!\n";
