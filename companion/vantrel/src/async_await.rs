//! Helpers that macro expansions call: a fast in-place shuffle and compile-time trait checks.

use core::cell::Cell;
use core::pin::Pin;
use core::task::{Context, Poll};
use std::collections::hash_map::RandomState;
use std::hash::{BuildHasher, Hasher};

/// Puts the elements of `items` into a uniformly random order, in place, anew on every call.
pub fn shuffle<T>(items: &mut [T]) {
    // Fisher-Yates: position i takes a random element of the positions not yet fixed.
    for i in (1..items.len()).rev() {
        items.swap(i, below(i + 1));
    }
}

/// Compiles only when `T` is a future that reports its completion.
pub fn assert_fused_future<T: crate::future::FusedFuture + crate::future::Future + ?Sized>(_: &T) {}

/// Compiles only when `T` may be moved after being pinned.
pub fn assert_unpin<T: BorrowedFuture + ?Sized>(_: &T) {}

/// `Unpin`, under the name that a select's borrowed future is checked by, so that the error
/// says how to pin it.
#[diagnostic::on_unimplemented(
    message = "`{Self}` cannot be unpinned, so `select!` cannot borrow it: pin it first with `let f = core::pin::pin!(f);`",
    label = "this future must stay where it is pinned",
    note = "a future named by a path is borrowed by `select!` and must be `Unpin`; `core::pin::pin!` gives a pinned reference that is `Unpin` and can be borrowed in its place"
)]
pub trait BorrowedFuture {}

impl<T: Unpin + ?Sized> BorrowedFuture for T {}

/// A slot of a merged stream that holds its stream, as one pass polls it.
#[doc(hidden)]
pub trait MergedMember<I> {
    /// Polls the stream.
    fn poll_member(&mut self, cx: &mut Context<'_>) -> Poll<Option<I>>;
    /// Empties the slot, dropping the stream.
    fn retire(&mut self);
}

/// One entry of a pass: the slot of a stream still running, or nothing for an empty slot.
#[doc(hidden)]
pub type MergedEntry<'a, I> = Option<&'a mut (dyn MergedMember<I> + 'a)>;

/// A tree of slots whose streams all yield `I`.
#[doc(hidden)]
pub trait MergedSlots<I>: Unpin {
    /// The number of slots.
    const LEN: usize;
    /// Gives the next entries the slots, in order.
    fn fill<'a>(&'a mut self, entries: &mut core::slice::IterMut<'_, MergedEntry<'a, I>>);
    /// `sum` with the size hints of the streams still held added, in order.
    fn size_hint(&self, sum: (usize, Option<usize>)) -> (usize, Option<usize>);
    /// True when every slot is empty.
    fn is_terminated(&self) -> bool;
}

/// The item type of the first stream of a tree of slots, which every other stream must share.
#[doc(hidden)]
pub trait MergedItem {
    /// The first stream's item type.
    type Item;
}

/// The slots of a tree written out for `Debug`, as the fields of one tuple.
#[doc(hidden)]
pub trait MergedDebug {
    /// Adds each slot, in order: `Some(stream)` or `None`.
    fn fields(&self, tuple: &mut core::fmt::DebugTuple<'_, '_>);
}

/// A tree of slots whose streams all yield the first one's item type: what the merged stream of
/// a `stream_select!` requires of its slots.
#[doc(hidden)]
pub trait MergedStreams: MergedSlots<<Self as MergedStreams>::Item> {
    /// The item type of every stream.
    type Item;
}

impl<T: MergedItem + MergedSlots<<T as MergedItem>::Item>> MergedStreams for T {
    type Item = <T as MergedItem>::Item;
}

impl<I, S: crate::stream::Stream<Item = I> + Unpin> MergedMember<I> for Option<S> {
    fn poll_member(&mut self, cx: &mut Context<'_>) -> Poll<Option<I>> {
        // A pass makes entries of the slots that hold a stream only.
        match self {
            Some(stream) => Pin::new(stream).poll_next(cx),
            None => Poll::Ready(None),
        }
    }

    fn retire(&mut self) {
        *self = None;
    }
}

/// The entry of one slot: the slot itself while it holds a stream.
fn merged_entry<'a, I, S: crate::stream::Stream<Item = I> + Unpin>(
    slot: &'a mut Option<S>,
) -> MergedEntry<'a, I> {
    if slot.is_some() {
        Some(slot)
    } else {
        None
    }
}

/// `sum` with the size hint of the stream in `slot` added, if it holds one: the lower bounds
/// saturate, and an upper bound that is unknown or does not fit makes the sum's unknown.
fn merged_hint<S: crate::stream::Stream>(
    sum: (usize, Option<usize>),
    slot: &Option<S>,
) -> (usize, Option<usize>) {
    let Some(stream) = slot else {
        return sum;
    };
    let (lower, upper) = stream.size_hint();
    let upper = match (sum.1, upper) {
        (Some(a), Some(b)) => a.checked_add(b),
        _ => None,
    };
    (sum.0.saturating_add(lower), upper)
}

/// 1, for each member of a group after the first.
macro_rules! merged_one {
    ($index:tt) => {
        1
    };
}

/// The group of slots and the node with the given number of children: `$group` puts the streams
/// of a group into their slots, `$node` holds the children of a node.
///
/// The streams of a `stream_select!` are kept in a tree: groups of up to eight, their slots
/// in a tuple, under nodes of up to eight children, in argument order. Each node and group is
/// proved a merged stream on its own, from the few bounds of its children, so type checking a
/// merged stream grows with its number of streams and not with its square; and each stream is
/// checked against the item type by itself, so a mismatch names that stream. The expansion
/// builds each group and node where it is written, from its members themselves, so that each
/// stream is moved as few times as it can be on its way into the tree.
macro_rules! merged_tuple {
    ($node:ident, $group:ident;
     $first:ident $first_stream:ident $first_index:tt
     $(, $child:ident $stream:ident $index:tt)*) => {
        /// A node of the tree of a `stream_select!`'s streams.
        #[doc(hidden)]
        pub struct $node<$first, $($child),*>(pub $first, $(pub $child),*);

        /// The slots of a group of a `stream_select!`'s streams, each holding its stream.
        #[doc(hidden)]
        #[allow(clippy::too_many_arguments, reason = "one argument per stream of the group")]
        pub fn $group<$first, $($child),*>(
            $first_stream: $first,
            $($stream: $child),*
        ) -> (Option<$first>, $(Option<$child>,)*) {
            (Some($first_stream), $(Some($stream),)*)
        }

        impl<I, $first, $($child),*> MergedSlots<I> for (Option<$first>, $(Option<$child>,)*)
        where
            $first: crate::stream::Stream<Item = I> + Unpin,
            $($child: crate::stream::Stream<Item = I> + Unpin,)*
        {
            const LEN: usize = 1 $(+ merged_one!($index))*;

            fn fill<'a>(&'a mut self, entries: &mut core::slice::IterMut<'_, MergedEntry<'a, I>>) {
                if let Some(entry) = entries.next() {
                    *entry = merged_entry(&mut self.$first_index);
                }
                $(if let Some(entry) = entries.next() {
                    *entry = merged_entry(&mut self.$index);
                })*
            }

            fn size_hint(&self, sum: (usize, Option<usize>)) -> (usize, Option<usize>) {
                let sum = merged_hint(sum, &self.$first_index);
                $(let sum = merged_hint(sum, &self.$index);)*
                sum
            }

            fn is_terminated(&self) -> bool {
                self.$first_index.is_none() $(&& self.$index.is_none())*
            }
        }

        impl<$first: crate::stream::Stream, $($child),*> MergedItem
            for (Option<$first>, $(Option<$child>,)*)
        {
            type Item = $first::Item;
        }

        impl<$first: core::fmt::Debug, $($child: core::fmt::Debug),*> MergedDebug
            for (Option<$first>, $(Option<$child>,)*)
        {
            fn fields(&self, tuple: &mut core::fmt::DebugTuple<'_, '_>) {
                tuple.field(&self.$first_index);
                $(tuple.field(&self.$index);)*
            }
        }

        impl<I, $first: MergedSlots<I>, $($child: MergedSlots<I>),*> MergedSlots<I>
            for $node<$first, $($child),*>
        {
            const LEN: usize = $first::LEN $(+ $child::LEN)*;

            fn fill<'a>(&'a mut self, entries: &mut core::slice::IterMut<'_, MergedEntry<'a, I>>) {
                self.$first_index.fill(entries);
                $(self.$index.fill(entries);)*
            }

            fn size_hint(&self, sum: (usize, Option<usize>)) -> (usize, Option<usize>) {
                let sum = self.$first_index.size_hint(sum);
                $(let sum = self.$index.size_hint(sum);)*
                sum
            }

            fn is_terminated(&self) -> bool {
                self.$first_index.is_terminated() $(&& self.$index.is_terminated())*
            }
        }

        impl<$first: MergedItem, $($child),*> MergedItem for $node<$first, $($child),*> {
            type Item = $first::Item;
        }

        impl<$first: MergedDebug, $($child: MergedDebug),*> MergedDebug
            for $node<$first, $($child),*>
        {
            fn fields(&self, tuple: &mut core::fmt::DebugTuple<'_, '_>) {
                self.$first_index.fields(tuple);
                $(self.$index.fields(tuple);)*
            }
        }
    };
}

merged_tuple!(MergedNode1, merged_group1; A a 0);
merged_tuple!(MergedNode2, merged_group2; A a 0, B b 1);
merged_tuple!(MergedNode3, merged_group3; A a 0, B b 1, C c 2);
merged_tuple!(MergedNode4, merged_group4; A a 0, B b 1, C c 2, D d 3);
merged_tuple!(MergedNode5, merged_group5; A a 0, B b 1, C c 2, D d 3, E e 4);
merged_tuple!(MergedNode6, merged_group6; A a 0, B b 1, C c 2, D d 3, E e 4, F f 5);
merged_tuple!(MergedNode7, merged_group7; A a 0, B b 1, C c 2, D d 3, E e 4, F f 5, G g 6);
merged_tuple!(MergedNode8, merged_group8; A a 0, B b 1, C c 2, D d 3, E e 4, F f 5, G g 6, H h 7);

/// One pass of the merged stream of a `stream_select!` over its `N` slots: the streams it holds
/// are polled in a new random order (one shuffle over all `N` slots, empty ones included) up to
/// the first that has an item; the slots of the streams that ended in the pass are emptied, in
/// order, before it answers. `Pending` when no stream had an item and one was pending, the end
/// when there was none.
#[doc(hidden)]
pub fn poll_merged<T: MergedStreams, const N: usize>(
    slots: &mut T,
    cx: &mut Context<'_>,
) -> Poll<Option<T::Item>> {
    const { assert!(T::LEN == N, "one entry per slot") };
    let mut entries: [MergedEntry<'_, T::Item>; N] = [const { None }; N];
    slots.fill(&mut entries.iter_mut());
    let mut order: [usize; N] = core::array::from_fn(|i| i);
    shuffle(&mut order);
    let mut ended = [false; N];
    let mut any_ended = false;
    let mut any_pending = false;
    let mut item = None;
    for &i in &order {
        let Some(member) = &mut entries[i] else {
            continue;
        };
        match member.poll_member(cx) {
            Poll::Ready(Some(value)) => {
                item = Some(value);
                break;
            }
            Poll::Ready(None) => {
                ended[i] = true;
                any_ended = true;
            }
            Poll::Pending => any_pending = true,
        }
    }
    if any_ended {
        for (entry, ended) in entries.iter_mut().zip(ended) {
            if let (Some(member), true) = (entry, ended) {
                member.retire();
            }
        }
    }
    match item {
        Some(value) => Poll::Ready(Some(value)),
        None if any_pending => Poll::Pending,
        None => Poll::Ready(None),
    }
}

/// `Debug` of the merged stream of a `stream_select!`: `StreamSelect(..)` with a field per slot.
#[doc(hidden)]
pub fn debug_merged<T: MergedDebug>(
    slots: &T,
    f: &mut core::fmt::Formatter<'_>,
) -> core::fmt::Result {
    let mut tuple = f.debug_tuple("StreamSelect");
    slots.fields(&mut tuple);
    tuple.finish()
}

/// A subtree of the branches of a `select!` whose ready branch gives an `R`: a group of futures,
/// or a node over groups and nodes, each member with the constructor that makes an `R` of its
/// own value.
///
/// The expansion builds the tree where it is written (`select_group3(a, __PrivResult::_0, ..)`,
/// under `select_node2(..)` beyond eight branches) and the impls below do the work of each
/// branch, so that type checking a select grows with its number of branches: each impl is checked
/// once, here. What the expansion's calls ask of their arguments stays shallow: a group's
/// function asks each constructor to take its future's output, and a node's
/// function takes its children as [`SelectTree`]s, whose value type is a parameter of the tree
/// rather than a projection that would prove the child's whole subtree again at every level.
/// The one bound on the whole tree, [`SelectBranches`] at [`select_future`], is proved once.
///
/// Every impl pins its members structurally: a member is only ever reached through a pin of its
/// subtree, no member is moved out of it, and no subtree has a `Drop` impl.
#[doc(hidden)]
pub trait SelectBranches<R> {
    /// The number of branches.
    const LEN: usize;
    /// Polls the branch `index` (counted from this subtree's first) unless its future has
    /// terminated, and gives its value made an `R` when it is ready; sets `polled` when it is
    /// pending.
    fn poll_branch(
        self: Pin<&mut Self>,
        index: usize,
        cx: &mut Context<'_>,
        polled: &mut bool,
    ) -> Option<R>;
}

/// A group or node of a `select!`'s tree with the type `R` of its value, as the node above it
/// takes it.
#[doc(hidden)]
pub struct SelectTree<R, T> {
    tree: T,
    value: core::marker::PhantomData<fn() -> R>,
}

impl<R, T: SelectBranches<R>> SelectBranches<R> for SelectTree<R, T> {
    const LEN: usize = T::LEN;

    #[inline(always)]
    fn poll_branch(
        self: Pin<&mut Self>,
        index: usize,
        cx: &mut Context<'_>,
        polled: &mut bool,
    ) -> Option<R> {
        // SAFETY: the subtree is pinned structurally (see `SelectBranches`).
        let tree = unsafe { self.map_unchecked_mut(|this| &mut this.tree) };
        tree.poll_branch(index, cx, polled)
    }
}

/// One branch's future: skipped when it has terminated, else polled, its value wrapped.
#[inline(always)]
fn poll_select_member<F, W, R>(
    future: Pin<&mut F>,
    wrap: &W,
    cx: &mut Context<'_>,
    polled: &mut bool,
) -> Option<R>
where
    F: crate::future::Future + crate::future::FusedFuture,
    W: Fn(F::Output) -> R,
{
    if F::is_terminated(&future) {
        return None;
    }
    match future.poll(cx) {
        Poll::Ready(value) => Some(wrap(value)),
        Poll::Pending => {
            *polled = true;
            None
        }
    }
}

/// The group and the node of a select's tree with the given number of members. The fields are
/// declared from the last member to the first, so that the futures drop last branch first, as
/// locals of their branches would.
macro_rules! select_tuple {
    ($group:ident, $group_fn:ident, $node:ident, $node_fn:ident;
     [$($member:ident $value:ident $wrap_ty:ident $field:ident $wrap:ident $index:tt),*]
     [$($rev_member:ident $rev_wrap_ty:ident $rev_field:ident $rev_wrap:ident),*]) => {
        /// A group of a `select!`'s futures, each with the constructor of its value.
        #[doc(hidden)]
        pub struct $group<$($member, $wrap_ty),*> {
            $($rev_field: $rev_member, $rev_wrap: $rev_wrap_ty,)*
        }

        /// The group of the given futures, each followed by the constructor of its value.
        #[doc(hidden)]
        #[allow(clippy::too_many_arguments, reason = "two arguments per branch of the group")]
        pub fn $group_fn<R, $($member, $wrap_ty),*>($($field: $member, $wrap: $wrap_ty),*)
            -> SelectTree<R, $group<$($member, $wrap_ty),*>>
        where
            $($member: crate::future::Future, $wrap_ty: Fn($member::Output) -> R,)*
        {
            SelectTree { tree: $group { $($field, $wrap),* }, value: core::marker::PhantomData }
        }

        impl<R, $($member, $wrap_ty),*> SelectBranches<R> for $group<$($member, $wrap_ty),*>
        where
            $($member: crate::future::Future + crate::future::FusedFuture,
              $wrap_ty: Fn($member::Output) -> R,)*
        {
            const LEN: usize = 0 $(+ select_one!($index))*;

            #[inline(always)]
            fn poll_branch(
                self: Pin<&mut Self>,
                index: usize,
                cx: &mut Context<'_>,
                polled: &mut bool,
            ) -> Option<R> {
                // SAFETY: the futures are pinned structurally (see `SelectBranches`): each is
                // reached through this pin only and never moved.
                let this = unsafe { self.get_unchecked_mut() };
                match index {
                    $($index => poll_select_member(
                        // SAFETY: as above.
                        unsafe { Pin::new_unchecked(&mut this.$field) },
                        &this.$wrap,
                        cx,
                        polled,
                    ),)*
                    _ => None,
                }
            }
        }

        /// A node of a `select!`'s tree, each child with the constructor of its value.
        #[doc(hidden)]
        pub struct $node<$($member, $wrap_ty),*> {
            $($rev_field: $rev_member, $rev_wrap: $rev_wrap_ty,)*
        }

        /// The node of the given children, each followed by the constructor of its value.
        #[doc(hidden)]
        #[allow(clippy::too_many_arguments, reason = "two arguments per child of the node")]
        pub fn $node_fn<R, $($value, $member, $wrap_ty),*>(
            $($field: SelectTree<$value, $member>, $wrap: $wrap_ty),*
        ) -> SelectTree<R, $node<$(SelectTree<$value, $member>, $wrap_ty),*>>
        where
            $($wrap_ty: Fn($value) -> R,)*
        {
            SelectTree { tree: $node { $($field, $wrap),* }, value: core::marker::PhantomData }
        }

        impl<R, $($value, $member, $wrap_ty),*> SelectBranches<R>
            for $node<$(SelectTree<$value, $member>, $wrap_ty),*>
        where
            $($member: SelectBranches<$value>, $wrap_ty: Fn($value) -> R,)*
        {
            const LEN: usize = 0 $(+ $member::LEN)*;

            #[allow(unused_assignments, reason = "the number left after the last child is not read")]
            #[inline(always)]
            fn poll_branch(
                self: Pin<&mut Self>,
                index: usize,
                cx: &mut Context<'_>,
                polled: &mut bool,
            ) -> Option<R> {
                // SAFETY: the children are pinned structurally (see `SelectBranches`).
                let this = unsafe { self.get_unchecked_mut() };
                let mut index = index;
                $(
                if index < $member::LEN {
                    // SAFETY: as above.
                    let child = unsafe { Pin::new_unchecked(&mut this.$field) };
                    return child.poll_branch(index, cx, polled).map(&this.$wrap);
                }
                index -= $member::LEN;
                )*
                None
            }
        }
    };
}

/// 1, for each member of a group.
macro_rules! select_one {
    ($index:tt) => {
        1
    };
}

select_tuple!(SelectGroup1, select_group1, SelectNode1, select_node1;
    [A RA WA a wa 0] [A WA a wa]);
select_tuple!(SelectGroup2, select_group2, SelectNode2, select_node2;
    [A RA WA a wa 0, B RB WB b wb 1] [B WB b wb, A WA a wa]);
select_tuple!(SelectGroup3, select_group3, SelectNode3, select_node3;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2] [C WC c wc, B WB b wb, A WA a wa]);
select_tuple!(SelectGroup4, select_group4, SelectNode4, select_node4;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2, D RD WD d wd 3]
    [D WD d wd, C WC c wc, B WB b wb, A WA a wa]);
select_tuple!(SelectGroup5, select_group5, SelectNode5, select_node5;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2, D RD WD d wd 3, E RE WE e we 4]
    [E WE e we, D WD d wd, C WC c wc, B WB b wb, A WA a wa]);
select_tuple!(SelectGroup6, select_group6, SelectNode6, select_node6;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2, D RD WD d wd 3, E RE WE e we 4,
     F RF WF f wf 5]
    [F WF f wf, E WE e we, D WD d wd, C WC c wc, B WB b wb, A WA a wa]);
select_tuple!(SelectGroup7, select_group7, SelectNode7, select_node7;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2, D RD WD d wd 3, E RE WE e we 4,
     F RF WF f wf 5, G RG WG g wg 6]
    [G WG g wg, F WF f wf, E WE e we, D WD d wd, C WC c wc, B WB b wb, A WA a wa]);
select_tuple!(SelectGroup8, select_group8, SelectNode8, select_node8;
    [A RA WA a wa 0, B RB WB b wb 1, C RC WC c wc 2, D RD WD d wd 3, E RE WE e we 4,
     F RF WF f wf 5, G RG WG g wg 6, H RH WH h wh 7]
    [H WH h wh, G WG g wg, F WF f wf, E WE e we, D WD d wd, C WC c wc, B WB b wb, A WA a wa]);

/// The empty group of a `select!` without branches.
#[doc(hidden)]
pub struct SelectGroup0;

/// The tree of a `select!` without branches; `R` is the value its `complete` case gives.
#[doc(hidden)]
#[must_use]
pub const fn select_group0<R>() -> SelectTree<R, SelectGroup0> {
    SelectTree { tree: SelectGroup0, value: core::marker::PhantomData }
}

impl<R> SelectBranches<R> for SelectGroup0 {
    const LEN: usize = 0;

    fn poll_branch(self: Pin<&mut Self>, _: usize, _: &mut Context<'_>, _: &mut bool) -> Option<R> {
        None
    }
}

/// One poll of a `select!` over its `N` branches: the branches are visited in a new random order
/// (one shuffle of all `N` numbers) or, when `RANDOM` is false, in input order, up to the first
/// ready one, whose value it gives; terminated ones are skipped. `Pending` when none was ready
/// and one was pending, `Ready(None)` when every branch has terminated.
fn poll_select<R, T: SelectBranches<R>, const N: usize, const RANDOM: bool>(
    mut tree: Pin<&mut T>,
    cx: &mut Context<'_>,
) -> Poll<Option<R>> {
    const { assert!(T::LEN == N, "one number per branch") };
    let mut order: [usize; N] = core::array::from_fn(|i| i);
    if RANDOM {
        shuffle(&mut order);
    }
    let mut polled = false;
    for &index in &order {
        if let Some(value) = tree.as_mut().poll_branch(index, cx, &mut polled) {
            return Poll::Ready(Some(value));
        }
    }
    if polled {
        Poll::Pending
    } else {
        Poll::Ready(None)
    }
}

/// The future a `select!` awaits: it owns the tree of the branches and polls it in place.
#[doc(hidden)]
pub struct SelectFuture<R, T, const N: usize, const RANDOM: bool> {
    tree: SelectTree<R, T>,
}

/// The future of a `select!` over the tree of its `N` branches, in a random order or in input
/// order: its value is the first ready branch's, or `None` once every branch has terminated.
#[doc(hidden)]
pub const fn select_future<R, T: SelectBranches<R>, const N: usize, const RANDOM: bool>(
    tree: SelectTree<R, T>,
) -> SelectFuture<R, T, N, RANDOM> {
    SelectFuture { tree }
}

impl<R, T: SelectBranches<R>, const N: usize, const RANDOM: bool> crate::future::Future
    for SelectFuture<R, T, N, RANDOM>
{
    type Output = Option<R>;

    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Option<R>> {
        // SAFETY: the tree is pinned structurally: it is reached through this pin only, never
        // moved, and `SelectFuture` has no `Drop` impl.
        let this = unsafe { self.get_unchecked_mut() };
        // SAFETY: as above.
        let tree = unsafe { Pin::new_unchecked(&mut this.tree) };
        poll_select::<R, SelectTree<R, T>, N, RANDOM>(tree, cx)
    }
}

/// One poll of a `select!` with a `default` case, with a context whose waker does nothing: the
/// tree is pinned here and dropped before this returns.
#[doc(hidden)]
pub fn select_now<R, T: SelectBranches<R>, const N: usize, const RANDOM: bool>(
    tree: SelectTree<R, T>,
) -> Poll<Option<R>> {
    let tree = core::pin::pin!(tree);
    let mut cx = Context::from_waker(crate::task::noop_waker_ref());
    poll_select::<R, SelectTree<R, T>, N, RANDOM>(tree, &mut cx)
}

thread_local! {
    // One generator per thread, so shuffling never synchronises with other threads.
    static STATE: Cell<u64> = Cell::new(os_seed());
}

/// Seeds this thread's random order of `select!` and `stream_select!`.
///
/// From this call on, the branches of every `select!` and the streams of every `stream_select!`
/// polled on this thread are visited in an order determined by `seed` alone: a run that failed
/// once can be replayed by seeding its thread with the same value. Other threads are not
/// affected. Without a call, each thread starts from a seed drawn from the operating system.
///
/// ```
/// fn order() -> Vec<u32> {
///     let mut firsts = Vec::new();
///     for _ in 0..16 {
///         let mut a = vantrel::future::ready(0);
///         let mut b = vantrel::future::ready(1);
///         let first = vantrel::block_on(async {
///             vantrel::select! { x = a => x, x = b => x }
///         });
///         firsts.push(first);
///     }
///     firsts
/// }
///
/// vantrel::seed_random_order(42);
/// let first_run = order();
/// vantrel::seed_random_order(42);
/// assert_eq!(order(), first_run);
/// ```
pub fn seed_random_order(seed: u64) {
    STATE.with(|state| state.set(scramble(seed)));
}

/// A seed from the hasher keys that the standard library draws from the operating system.
fn os_seed() -> u64 {
    let mut hasher = RandomState::new().build_hasher();
    hasher.write_u64(0x9e37_79b9_7f4a_7c15);
    scramble(hasher.finish())
}

/// Spreads the bits of any seed (small numbers included) over the state; xorshift must not start
/// from zero, so one in 2^64 seeds is replaced.
fn scramble(seed: u64) -> u64 {
    // The finaliser of splitmix64.
    let mut z = seed.wrapping_add(0x9e37_79b9_7f4a_7c15);
    z = (z ^ (z >> 30)).wrapping_mul(0xbf58_476d_1ce4_e5b9);
    z = (z ^ (z >> 27)).wrapping_mul(0x94d0_49bb_1331_11eb);
    (z ^ (z >> 31)) | 1
}

/// The next output of a xorshift64* generator: full period over non-zero states, and the
/// multiplication gives high bits of good quality, which `below` uses.
fn next_u64() -> u64 {
    STATE.with(|state| {
        let mut x = state.get();
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state.set(x);
        x.wrapping_mul(0x2545_f491_4f6c_dd1d)
    })
}

/// A random number in `0..n`, from the high bits by multiplication (n is far below 2^64, so the
/// bias is negligible).
fn below(n: usize) -> usize {
    ((u128::from(next_u64()) * n as u128) >> 64) as usize
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn shuffle_keeps_the_elements() {
        let mut items: Vec<u32> = (0..100).collect();
        shuffle(&mut items);
        let mut sorted = items.clone();
        sorted.sort_unstable();
        assert_eq!(sorted, (0..100).collect::<Vec<_>>());
        shuffle(&mut [0u8; 0]);
        shuffle(&mut [7u8]);
    }

    #[test]
    fn every_position_is_equally_likely() {
        // 4 elements, 24000 shuffles: each element lands in each position about 6000 times.
        // The bound is over 10 standard deviations (sd ~ 67): a failure means bias, not bad luck.
        let mut counts = [[0u32; 4]; 4];
        for _ in 0..24_000 {
            let mut items = [0usize, 1, 2, 3];
            shuffle(&mut items);
            for (position, &item) in items.iter().enumerate() {
                counts[item][position] += 1;
            }
        }
        for row in counts {
            for count in row {
                assert!((5_300..6_700).contains(&count), "{counts:?}");
            }
        }
    }

    #[test]
    fn a_seed_replays_the_same_orders_on_its_thread_only() {
        let orders = || {
            (0..50)
                .map(|_| {
                    let mut items = [0u8, 1, 2, 3, 4];
                    shuffle(&mut items);
                    items
                })
                .collect::<Vec<_>>()
        };
        for seed in [0, 1, u64::MAX] {
            seed_random_order(seed);
            let first = orders();
            seed_random_order(seed);
            assert_eq!(orders(), first, "seed {seed}");
            // Another thread keeps its own generator: seeding there changes nothing here.
            seed_random_order(seed);
            std::thread::spawn(|| seed_random_order(99)).join().unwrap();
            assert_eq!(orders(), first, "seed {seed} after another thread's seed");
        }
        seed_random_order(1);
        let one = orders();
        seed_random_order(2);
        assert_ne!(orders(), one);
    }

    #[test]
    fn every_order_of_three_occurs() {
        let mut seen = std::collections::HashSet::new();
        for _ in 0..1_000 {
            let mut items = [1, 2, 3];
            shuffle(&mut items);
            seen.insert(items);
        }
        assert_eq!(seen.len(), 6);
    }
}
